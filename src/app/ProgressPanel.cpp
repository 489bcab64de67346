#include "app/ProgressPanel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressPanel::ProgressPanel(QWidget* parent)
    : QFrame(parent), m_textPanel(new QLabel(QStringLiteral("Выполнение..."), this)),
      m_bar(new QProgressBar(this)),
      m_cancelButton(new QPushButton(QStringLiteral("Отмена"), this)), m_hideTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("ProgressPanel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);

    m_textPanel->setObjectName(QStringLiteral("ProgressTextPanel"));
    m_textPanel->setFixedHeight(20);
    m_textPanel->setAlignment(Qt::AlignCenter);
    QFont bold = m_textPanel->font();
    bold.setBold(true);
    m_textPanel->setFont(bold);

    m_bar->setObjectName(QStringLiteral("ProgressBar"));
    m_bar->setTextVisible(true);
    m_bar->setAlignment(Qt::AlignCenter);
    m_bar->setStyleSheet(
        QStringLiteral("QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                       "stop:0 #9fd49f, stop:1 #3f9f3f); }"));

    m_cancelButton->setObjectName(QStringLiteral("ProgressCancelButton"));
    m_cancelButton->setToolTip(QStringLiteral("Остановить (Esc)"));
    m_cancelButton->hide();
    connect(m_cancelButton, &QPushButton::clicked, this, &ProgressPanel::cancelRequested);

    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(4);
    barRow->addWidget(m_bar, 1);
    barRow->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 3);
    layout->setSpacing(0);
    layout->addWidget(m_textPanel);
    layout->addLayout(barRow);

    m_hideTimer->setObjectName(QStringLiteral("HideTimer"));
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &ProgressPanel::HideTimerTimer);

    showCount();
    hide();
}

void ProgressPanel::begin(int total, const QString& caption, const QRect& pageControl)
{
    // A stage begun within a second of the previous stage's end keeps its panel.
    m_hideTimer->stop();
    m_completed = 0;
    m_total = qMax(0, total);
    showCount();
    const int width = pageControl.width();
    const int height = pageControl.height();
    setGeometry(pageControl.left() + width / 2 - 25, pageControl.top() + height - 120, width / 2,
                50);
    m_textPanel->setText(caption);
    raise();
    show();
    // The panel is painted before the stage's work begins.
    QCoreApplication::processEvents();
    m_sinceEvents.start();
}

void ProgressPanel::step()
{
    advanceTo(m_completed + 1);
}

void ProgressPanel::advanceTo(int completed)
{
    m_completed = qBound(0, completed, m_total);
    // A million steps must not cost more than the work: the bar changes only when its
    // percentage does, and the window's events are processed at most every 50 ms (and at
    // the last step).
    if (percentOf(m_completed, m_total) != m_shownPercent) {
        showCount();
    }
    if (m_completed == m_total) {
        QCoreApplication::processEvents();
        m_sinceEvents.start();
        return;
    }
    keepAnswering();
}

// Long jobs run on the window's thread and step the bar as they go: the steps are where the
// window's events are processed (a nested processing, the only one a job on this thread has).
void ProgressPanel::keepAnswering()
{
    if (!m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= 50) {
        QCoreApplication::processEvents();
        m_sinceEvents.start();
    }
}

void ProgressPanel::setCancellable(bool on)
{
    m_cancelButton->setText(QStringLiteral("Отмена"));
    m_cancelButton->setEnabled(on);
    m_cancelButton->setVisible(on);
}

void ProgressPanel::showStopping()
{
    m_cancelButton->setText(QStringLiteral("Остановка..."));
    m_cancelButton->setEnabled(false);
}

void ProgressPanel::end()
{
    m_hideTimer->setInterval(1000);
    m_hideTimer->start();
}

void ProgressPanel::HideTimerTimer()
{
    hide();
    m_hideTimer->stop();
}

QString ProgressPanel::percentText() const
{
    return QString::number(percentOf(m_completed, m_total)) + QLatin1Char('%');
}

int ProgressPanel::percentOf(qint64 completed, qint64 total)
{
    if (total <= 0) {
        return 0;
    }
    const qint64 scaled = completed * 100;
    qint64 percent = scaled / total;
    const qint64 twiceRemainder = (scaled % total) * 2;
    if (twiceRemainder > total || (twiceRemainder == total && percent % 2 != 0)) {
        ++percent;
    }
    return static_cast<int>(percent);
}

void ProgressPanel::showCount()
{
    // A range of 0..0 would turn the bar into a busy indicator: an empty total stays at 0 %.
    m_bar->setRange(0, qMax(1, m_total));
    m_bar->setValue(m_completed);
    m_bar->setFormat(percentText());
    m_shownPercent = percentOf(m_completed, m_total);
}
