#pragma once

#include "storage/Connection.h"
#include "storage/Progress.h"

#include <QWidget>

#include <memory>

class BusyAnimation;
class FolderLock;
class GoodsSheet;
class OperatorsSheet;
class ProgressPanel;
class QFrame;
class QStatusBar;
class QTabWidget;
class QToolButton;
class ReportsSheet;
class ScalesList;
class ScalesSheet;

// The program's one window: the page control with the four sheets, the help panel, the
// progress display and the busy animation. It owns the database connection and runs the
// start-up sequence and the shutdown; the sheets hold their own commands.
class TMainForm : public QWidget, public Progress {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The version text "major.minor.release.build" of this build.
    static QString versionText();

    QString dataFolder() const { return m_dataFolder; }
    Connection& connection() { return m_connection; }
    BusyAnimation* animation() const { return m_animation; }
    // Another console holds the data folder: this window only reads it.
    bool readOnly() const { return m_readOnly; }
    // Another console holds the data folder and the user chose to quit: the window is not shown.
    bool startDeclined() const { return m_startDeclined; }

    void LockPages(bool lock) override;
    void BeginProgress(int total, const QString& caption) override;
    void StepProgress() override;
    void AdvanceProgress(int completed) override;
    void KeepAnswering() override;
    void EndProgress() override;
    void BeginJob() override;
    void EndJob() override;
    bool Cancelled() const override { return m_cancelRequested; }
    void ShowNote(const QString& note) override;
    void ShowFileNote(const QString& note, const QString& folder) override;

    // "Отмена" and Esc: the job under way stops at its next step.
    void CancelJob();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildWindow();
    void FormCreate();
    void FormClose();
    void PageControlPageChange();
    void HelpButtonClick();
    // F1, F5 and Ctrl+F: the manual at the shown sheet's page, its refresh, its search field.
    void addSheetKeys();
    QString helpPage() const;
    void ShowHelpPage();
    void RefreshShownSheet();
    void FocusSearchField();
    void showStartupError(const QString& error);
    void showVacuumNote(const QString& error);
    void showCollectionWarning();
    void showLine(const QString& line, const QString& toolTip);
    bool emptyReportTables(QString* error);
    bool claimDataFolder();

    Connection m_connection;
    QString m_dataFolder;
    std::unique_ptr<FolderLock> m_folderLock;
    bool m_readOnly = false;
    bool m_startDeclined = false;
    ScalesList* m_scalesList = nullptr;
    QTabWidget* m_pageControl = nullptr;
    BusyAnimation* m_animation = nullptr;
    ScalesSheet* m_scalesSheet = nullptr;
    ReportsSheet* m_reportsSheet = nullptr;
    GoodsSheet* m_goodsSheet = nullptr;
    OperatorsSheet* m_operatorsSheet = nullptr;
    QFrame* m_helpPanel = nullptr;
    QToolButton* m_helpButton = nullptr;
    ProgressPanel* m_progressPanel = nullptr;
    QStatusBar* m_statusLine = nullptr;
    QToolButton* m_openFolderButton = nullptr; // beside a saved file's note, opens its folder
    QString m_savedFolder;
    QString m_startupError; // shown once the window is on the screen
    int m_jobDepth = 0;
    bool m_cancelRequested = false;
    bool m_closeAfterJob = false; // the window was closed while a job ran
    bool m_closed = false;
};
