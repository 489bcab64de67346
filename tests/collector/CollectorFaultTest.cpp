// Faults a real collector process must survive, against live units on loopback: killed with
// SIGKILL in the middle of its cycles and started again; the console's engine downloading,
// loading "Из архива" and removing old records on the same folder while collectors run.
// Either way the archive ends up with every registration the units made, each once.
#include "CollectorRuns.h"
#include "LocalZone.h"
#include "QuietProgress.h"
#include "ScalesSimulator.h"
#include "TempDatabase.h"
#include "archive/Archive.h"
#include "archive/ArchiveFile.h"
#include "collection/CollectionSettings.h"
#include "collection/ImportJob.h"
#include "scales/ScalesList.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>

namespace {

using namespace CollectorRuns;

// A data folder whose collection list holds the simulator's units, coded 17, 18, ...
class CollectorFaultTest : public ::testing::Test {
protected:
    void chooseUnits(const ScalesSimulator& units, int overlapSeconds = 300)
    {
        CollectionSettings settings;
        settings.overlapSeconds = overlapSeconds;
        for (int unit = 0; unit < units.unitCount(); ++unit) {
            const QString code = codeOf(unit);
            m_database.exec(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, "
                                           "name, scalesCode, lastRegsDate, regsStatus) "
                                           "VALUES (0, 1, '%1', 'Линия %2', '%2', '', '')")
                                .arg(units.connection(unit), code));
            settings.unitCodes << code;
        }
        QString error;
        ASSERT_TRUE(settings.save(m_database.connection(), &error)) << error.toStdString();
    }

    static QString codeOf(int unit) { return QString::number(17 + unit); }

    QStringList made(const ScalesSimulator& units) const
    {
        QStringList keys;
        for (int unit = 0; unit < units.unitCount(); ++unit) {
            keys << madeBy(units, unit, codeOf(unit));
        }
        return keys;
    }

    // Clocks that jump an hour twice a year, as the units' and the collector's do.
    LocalZone m_zone{"Europe/Berlin"};
    TempDatabase m_database;
};

bool reportRequested(const ScalesSimulator& units, int unit, int atLeast)
{
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        int seen = 0;
        for (const QJsonObject& request : units.requests(unit)) {
            seen += request.value(QStringLiteral("path"))
                            .toString()
                            .endsWith(QStringLiteral("get_reportTable"))
                        ? 1
                        : 0;
        }
        if (seen >= atLeast) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

TEST_F(CollectorFaultTest, KilledMidCycleAndStartedAgainMissesNothingAndKeepsEachOnce)
{
    // Ten registrations a second each; the last unit answers late, so a cycle is still under
    // way (the first unit's rows being written) when its request arrives.
    ScalesSimulator units(4, {QStringLiteral("--codes"), QStringLiteral("17,18,19,20"),
                              QStringLiteral("--live"), QStringLiteral("600"),
                              QStringLiteral("--memory"), QStringLiteral("1000000"),
                              QStringLiteral("--unit-latency"), QStringLiteral("3:1500")});
    ASSERT_TRUE(units.isRunning());
    chooseUnits(units);

    // Killed at several moments after the slow unit was asked: waiting for it, writing.
    const int killAfterMs[] = {0, 300, 1000, 1700};
    int asked = 0;
    for (const int delay : killAfterMs) {
        SCOPED_TRACE(delay);
        QTest::qWait(1000);
        QProcess collector;
        collector.start(kProgram, {QStringLiteral("--once"), QStringLiteral("--data-dir"),
                                   m_database.folder()});
        ASSERT_TRUE(reportRequested(units, 3, ++asked));
        QThread::msleep(delay);
        ::kill(pid_t(collector.processId()), SIGKILL);
        ASSERT_TRUE(collector.waitForFinished(kWaitMs));
    }

    const QStringList before = made(units);
    const CollectorRun again = collectOnce(m_database.folder());
    ASSERT_EQ(again.exitCode, 0) << again.log.toStdString();
    expectEachOnce(archived(m_database.folder()), before);
}

// Stopped by the debugger at a step of its write and killed there: before the cycle's
// registrations are committed, and between them and the units' states. Without an overlap,
// a state saved ahead of registrations that were then lost would lose them for good.
TEST_F(CollectorFaultTest, KilledAtEachStepOfItsWriteMissesNothing)
{
    const QString debugger = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (debugger.isEmpty()) {
        GTEST_SKIP() << "gdb stops the collector at a chosen step; it is not installed";
    }
    ScalesSimulator units(2, {QStringLiteral("--codes"), QStringLiteral("17,18"),
                              QStringLiteral("--live"), QStringLiteral("600"),
                              QStringLiteral("--memory"), QStringLiteral("1000000")});
    ASSERT_TRUE(units.isRunning());
    chooseUnits(units, 0);

    for (const char* step : {"CycleRecorder::commitCycle", "CollectionState::Save"}) {
        SCOPED_TRACE(step);
        QTest::qWait(1500);
        QProcess stopped;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The debugger fetches nothing from the network.
        environment.insert(QStringLiteral("DEBUGINFOD_URLS"), QString());
        stopped.setProcessEnvironment(environment);
        stopped.setProcessChannelMode(QProcess::MergedChannels);
        stopped.start(debugger,
                      {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-ex"),
                       QStringLiteral("set breakpoint pending on"), QStringLiteral("-ex"),
                       QStringLiteral("break ") + QLatin1String(step), QStringLiteral("-ex"),
                       QStringLiteral("run"), QStringLiteral("-ex"), QStringLiteral("kill"),
                       QStringLiteral("--args"), kProgram, QStringLiteral("--once"),
                       QStringLiteral("--data-dir"), m_database.folder()});
        ASSERT_TRUE(stopped.waitForFinished(kWaitMs));
        const QString output = QString::fromLocal8Bit(stopped.readAll());
        ASSERT_TRUE(output.contains(QStringLiteral("Breakpoint 1, "))) << output.toStdString();
    }

    const QStringList before = made(units);
    const CollectorRun again = collectOnce(m_database.folder());
    ASSERT_EQ(again.exitCode, 0) << again.log.toStdString();
    expectEachOnce(archived(m_database.folder()), before);
}

// Runs `--once` collectors one after another on a thread of its own until told to stop.
class CollectorChain {
public:
    explicit CollectorChain(const QString& folder)
        : m_thread(QThread::create([this, folder] {
              while (!m_stop) {
                  const CollectorRun run = collectOnce(folder);
                  ++m_runs;
                  if (run.exitCode != 0) {
                      m_failures += run.log;
                  }
              }
          }))
    {
        m_thread->start();
    }
    // The logs of the runs that failed; empty when none did.
    QString stop()
    {
        m_stop = true;
        m_thread->wait();
        return m_failures;
    }
    int runs() const { return m_runs; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_runs{0};
    QString m_failures;
    std::unique_ptr<QThread> m_thread;
};

TEST_F(CollectorFaultTest, ConsoleWorksOnTheFolderWhileCollectorsWrite)
{
    ScalesSimulator units(4, {QStringLiteral("--codes"), QStringLiteral("17,18,19,20"),
                              QStringLiteral("--live"), QStringLiteral("600"),
                              QStringLiteral("--memory"), QStringLiteral("1000000")});
    ASSERT_TRUE(units.isRunning());
    chooseUnits(units);
    QTest::qWait(1000);

    const QDate today = QDate::currentDate();
    Archive archive(m_database.connection(), m_database.folder());
    QuietProgress progress;
    CollectorChain collectors(m_database.folder());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ScalesList scales(m_database.connection());
        ASSERT_TRUE(scales.refresh());
        const ImportJob::Result download =
            ImportJob(m_database.connection(), scales, progress, m_database.folder())
                .run(today.addDays(-1), today.addDays(1));
        EXPECT_TRUE(download.download.ok()) << download.download.error.toStdString();
        EXPECT_TRUE(download.import.ok()) << download.import.error.toStdString();
        EXPECT_TRUE(download.archive.ok()) << download.archive.error.toStdString();
        EXPECT_GT(download.import.stored, 0);

        QString note;
        const ArchiveLoadResult loaded =
            archive.loadPeriod(today.addDays(-1), today.addDays(1), progress, &note);
        EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
        EXPECT_GT(loaded.stored, 0);

        qint64 removed = 0;
        QString error;
        EXPECT_TRUE(archive.removeBefore(today.addDays(-1), true, &removed, &error))
            << error.toStdString();
    }
    const QString failures = collectors.stop();
    EXPECT_TRUE(failures.isEmpty()) << failures.toStdString();
    EXPECT_GT(collectors.runs(), 0);

    const QStringList before = made(units);
    const CollectorRun last = collectOnce(m_database.folder());
    ASSERT_EQ(last.exitCode, 0) << last.log.toStdString();
    expectEachOnce(archived(m_database.folder()), before);
}

} // namespace
