#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress display: a caption strip over a bar that shows the completed share and its
// percentage. Placed and shown by begin(), hidden one second after end().
class ProgressPanel : public QFrame {
    Q_OBJECT
public:
    explicit ProgressPanel(QWidget* parent);

    // Places the panel from the page control's rectangle and shows an empty bar.
    void begin(int total, const QString& caption, const QRect& pageControl);
    void step();
    // Offers "Отмена" beside the bar while a job that can be stopped runs.
    void setCancellable(bool on);
    // The stop was asked for: the button says so until the job has ended.
    void showStopping();
    // Sets the completed steps (within 0..total) and processes events when due.
    void advanceTo(int completed);
    // Processes events when due, the bar left as it is.
    void keepAnswering();
    void end();
    void HideTimerTimer();

    int total() const { return m_total; }
    int completed() const { return m_completed; }
    QString percentText() const;

    // completed / total x 100, rounded to a whole number with halves to the even one;
    // 0 for a total of 0.
    static int percentOf(qint64 completed, qint64 total);

signals:
    void cancelRequested();

private:
    void showCount();

    QLabel* m_textPanel;
    QProgressBar* m_bar;
    QPushButton* m_cancelButton;
    QTimer* m_hideTimer;
    QElapsedTimer m_sinceEvents;
    int m_total = 0;
    int m_completed = 0;
    int m_shownPercent = -1;
};
