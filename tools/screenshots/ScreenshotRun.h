#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class GridView;
class TMainForm;
class QWidget;

// One run of the manual's screenshots: a fresh data folder in a temporary home (never the
// user's), the scales unit simulator on loopback, the real main window offscreen at its
// minimum size, the real commands, and a PNG of the window for every sheet and view.
class ScreenshotRun {
public:
    ScreenshotRun(const QString& outputFolder, const QString& simulatorPath);
    ~ScreenshotRun();
    ScreenshotRun(const ScreenshotRun&) = delete;
    ScreenshotRun& operator=(const ScreenshotRun&) = delete;

    // Takes every picture; false, with the reason on the standard error, when one failed.
    bool exec();

private:
    bool prepareHome();
    bool startSimulator();
    bool seed(const QStringList& statements);
    TMainForm& openWindow();
    void closeWindow();

    // Clicks a button of the window by its object name, as the user would.
    bool click(const QString& name);
    // Opens a catalogue row for editing with a double click, as the user would.
    void openRow(GridView* grid, int row);
    // Brings a sheet of the page control to the front, as a click on its tab does.
    void showSheet(int index);
    // Lets the window finish what it started; the progress display, which would linger a
    // second after the job and show in the pictures, is put away.
    void settle();
    // The commands so far showed no message: anything else would be a fault in the pictures.
    bool quiet(const char* step);
    bool save(QWidget* widget, const QString& fileName);

    QString m_output;
    QString m_simulatorPath;
    QTemporaryDir m_home;
    QProcess m_simulator;
    quint16 m_firstPort = 0;
    quint16 m_secondPort = 0;
    std::unique_ptr<TMainForm> m_window;
};
