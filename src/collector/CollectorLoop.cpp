#include "collector/CollectorLoop.h"

#include "collection/CollectionCycle.h"
#include "collection/CollectionSettings.h"
#include "collector/CollectorLog.h"
#include "collector/StopSignal.h"

CollectorLoop::CollectorLoop(const QString& dataFolder, int intervalMinutes, Progress& progress,
                             StopSignal& stop)
    : m_dataFolder(dataFolder), m_intervalOverride(intervalMinutes), m_progress(progress),
      m_settings(dataFolder)
{
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &CollectorLoop::runCycle);
    connect(&stop, &StopSignal::requested, this, &CollectorLoop::onStopRequested);
}

void CollectorLoop::start()
{
    m_wait.start(0);
}

bool CollectorLoop::runOnce()
{
    CollectionSettings settings;
    QString error;
    const bool settingsRead = m_settings.read(&settings, &error);
    m_intervalMinutes = m_intervalOverride > 0 ? m_intervalOverride : settings.intervalMinutes;
    if (!settingsRead) {
        CollectorLog::write(QStringLiteral("опрос пропущен: не удалось прочитать настройки сбора "
                                           "из базы Kvarnel.db. ") +
                            error);
        return false;
    }
    if (!settings.enabled) {
        CollectorLog::write(
            QStringLiteral("опрос пропущен: сбор данных выключен в окне «Сбор данных»."));
        return true;
    }
    // The archive's recent days readied for the reports every ten minutes or so.
    const bool readyDays = !m_sinceReadied.isValid() || m_sinceReadied.hasExpired(kReadyEveryMs);
    if (readyDays) {
        m_sinceReadied.start();
    }
    m_running = true;
    const CollectionCycle::Report report =
        CollectionCycle(m_dataFolder, m_progress, readyDays).run();
    m_running = false;
    if (!report.ok()) {
        CollectorLog::write(QStringLiteral("опрос не выполнен: ") + report.error);
        return false;
    }
    CollectorLog::write(report.line() + (report.cancelled
                                             ? QStringLiteral(" (остановлен по сигналу)")
                                             : QString()));
    return true;
}

void CollectorLoop::runCycle()
{
    runOnce();
    if (StopSignal::stopped()) {
        emit finished();
        return;
    }
    // The settings' interval is at least a minute; a broken value must not spin the loop.
    m_wait.start(qMax(1, m_intervalMinutes) * 60 * 1000);
}

void CollectorLoop::onStopRequested()
{
    // A running cycle reads the flag itself and ends; quitting its event loops from under it
    // would cut its work short instead.
    if (!m_running) {
        m_wait.stop();
        emit finished();
    }
}
