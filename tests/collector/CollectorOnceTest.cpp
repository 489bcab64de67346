// The real collector process against units on loopback: what live units made reaches the
// archive file, each registration once, the console's reportTable stays as it was; a stop
// while a unit hangs ends the cycle and the program.
#include "CollectorRuns.h"
#include "ScalesSimulator.h"
#include "TempDatabase.h"
#include "archive/ArchiveFile.h"
#include "collection/CollectionSettings.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace CollectorRuns;

TEST(CollectorOnce, CollectsTheChosenLiveUnitsIntoTheArchiveOnlyAndOnce)
{
    // Units making a registration every second with the current time.
    ScalesSimulator units(2, {QStringLiteral("--codes"), QStringLiteral("17,18"),
                              QStringLiteral("--live"), QStringLiteral("60"),
                              QStringLiteral("--memory"), QStringLiteral("1000")});
    // Skipped rather than failed when the simulator does not stay up with these options.
    if (!units.isRunning()) {
        GTEST_SKIP() << "this simulator has no live mode";
    }
    TempDatabase database;
    for (int unit = 0; unit < 2; ++unit) {
        // usedForRegs is 0 in both rows, so only the saved list of codes selects them; unit + 1
        // and 17 + unit give the names Линия 1, Линия 2 and codes 17, 18 matching --codes.
        database.exec(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, "
                                     "scalesCode, lastRegsDate, regsStatus) "
                                     "VALUES (0, 0, '%1', 'Линия %2', '%3', '', '')")
                          .arg(units.connection(unit))
                          .arg(unit + 1)
                          .arg(17 + unit));
    }
    // A row the collector must leave untouched; the last check proves collection writes only to
    // the archive file.
    database.exec(QStringLiteral("INSERT INTO reportTable (regId, weightGr) VALUES (77, 1)"));
    CollectionSettings settings;
    settings.unitCodes = {QStringLiteral("17"), QStringLiteral("18")};
    QString error;
    ASSERT_TRUE(settings.save(database.connection(), &error)) << error.toStdString();
    // Let each unit make a few.
    QTest::qWait(2500);

    // A non-zero exit fails the test and prints the collector's log.
    const CollectorRun once = collectOnce(database.folder());
    ASSERT_EQ(once.exitCode, 0) << once.log.toStdString();
    const Archived first = archived(database.folder());
    // Each unit must have at least one registration archived after the first run.
    EXPECT_GT(archivedOf(first, QStringLiteral("17")), 0) << once.log.toStdString();
    EXPECT_GT(archivedOf(first, QStringLiteral("18")), 0) << once.log.toStdString();

    // Again: the overlap asks some of them again; the archive keeps each once.
    QTest::qWait(1500);
    // Read after the wait and before the second run, so every registration listed here must be in
    // the archive once that run ends.
    const QStringList made =
        madeBy(units, 0, QStringLiteral("17")) + madeBy(units, 1, QStringLiteral("18"));
    const CollectorRun again = collectOnce(database.folder());
    ASSERT_EQ(again.exitCode, 0) << again.log.toStdString();
    const Archived second = archived(database.folder());
    // More keys than after the first run shows new registrations were fetched, not only the ones
    // the overlap asked for again.
    EXPECT_GT(second.rowsPerKey.size(), first.rowsPerKey.size()) << again.log.toStdString();
    expectEachOnce(second, made);
    // The console's list is its user's.
    EXPECT_EQ(QueryRows(database.connection(), QStringLiteral("SELECT regId FROM reportTable")),
              (QStringList{"77"}));
}

// What `--status` prints for the folder.
QString statusOf(const QString& folder)
{
    // Returns an empty string if the program does not finish within kWaitMs, so a hang fails the
    // contains checks instead of blocking the test.
    QProcess status;
    status.start(kProgram, {QStringLiteral("--status"), QStringLiteral("--data-dir"), folder});
    return status.waitForFinished(kWaitMs) ? QString::fromLocal8Bit(status.readAllStandardOutput())
                                           : QString();
}

TEST(CollectorOnce, AUnitOffTheNetworkIsNamedAndEverythingItMadeIsCollectedOnceBack)
{
    // Two units in processes of their own: the second leaves the network (stopped) while it
    // goes on weighing, and comes back.
    ScalesSimulator steady({QStringLiteral("--code"), QStringLiteral("17"),
                            QStringLiteral("--live"), QStringLiteral("120")});
    // A process of its own, so this unit alone can be paused with SIGSTOP.
    ScalesSimulator away({QStringLiteral("--code"), QStringLiteral("18"), QStringLiteral("--live"),
                          QStringLiteral("120")});
    ASSERT_TRUE(steady.isRunning() && away.isRunning());
    TempDatabase database;
    int line = 0;
    // line runs 1 then 2, giving Линия 1 and Линия 2 with codes 16 + line, that is 17 and 18.
    for (const ScalesSimulator* unit : {&steady, &away}) {
        ++line;
        database.exec(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, "
                                     "scalesCode, lastRegsDate, regsStatus) "
                                     "VALUES (0, 0, '%1', 'Линия %2', '%3', '', '')")
                          .arg(unit->connection())
                          .arg(line)
                          .arg(16 + line));
    }
    CollectionSettings settings;
    settings.unitCodes = {QStringLiteral("17"), QStringLiteral("18")};
    QString error;
    ASSERT_TRUE(settings.save(database.connection(), &error)) << error.toStdString();
    QTest::qWait(1000);
    const CollectorRun first = collectOnce(database.folder());
    ASSERT_EQ(first.exitCode, 0) << first.log.toStdString();

    ::kill(pid_t(away.processId()), SIGSTOP);
    // With unit 18 paused the run still exits 0, and its log names the unreachable line.
    const CollectorRun off = collectOnce(database.folder());
    EXPECT_EQ(off.exitCode, 0) << off.log.toStdString();
    EXPECT_TRUE(off.log.contains(QStringLiteral("«Линия 2»: "))) << off.log.toStdString();
    // Status must show the failing unit by name and code together with its last error.
    const QString whileOff = statusOf(database.folder());
    EXPECT_TRUE(whileOff.contains(QStringLiteral("«Линия 2» (код 18)")) &&
                whileOff.contains(QStringLiteral("последняя ошибка: ")))
        << whileOff.toStdString();

    ::kill(pid_t(away.processId()), SIGCONT);
    // Gives the resumed unit time to answer before its list of registrations is read.
    QTest::qWait(500);
    const QStringList made =
        madeBy(steady, 0, QStringLiteral("17")) + madeBy(away, 0, QStringLiteral("18"));
    // Everything both units made must arrive once, including what the paused unit weighed while it
    // was off the network.
    const CollectorRun back = collectOnce(database.folder());
    ASSERT_EQ(back.exitCode, 0) << back.log.toStdString();
    expectEachOnce(archived(database.folder()), made);
    // The successful run must clear the unit's last error from the status.
    EXPECT_FALSE(statusOf(database.folder()).contains(QStringLiteral("последняя ошибка")))
        << statusOf(database.folder()).toStdString();
}

TEST(CollectorOnce, SigtermWhileAUnitHangsEndsTheCycleAndTheProgram)
{
    // The unit receives the report request and never answers it.
    ScalesSimulator hanging({QStringLiteral("--code"), QStringLiteral("17"),
                             QStringLiteral("--fault"), QStringLiteral("hang@/get_reportTable")});
    TempDatabase database;
    database.exec(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, "
                                 "scalesCode, lastRegsDate, regsStatus) "
                                 "VALUES (0, 0, '%1', 'Линия 1', '17', '', '')")
                      .arg(hanging.connection()));
    CollectionSettings settings;
    settings.unitCodes = {QStringLiteral("17")};
    QString error;
    ASSERT_TRUE(settings.save(database.connection(), &error)) << error.toStdString();

    QProcess collector;
    // Without --once the collector keeps cycling until it gets a signal.
    collector.start(kProgram, {QStringLiteral("--data-dir"), database.folder()});
    // The cycle is under way once the unit has the request it never answers.
    ASSERT_TRUE(hanging.waitForRequests(1, kWaitMs));
    ::kill(pid_t(collector.processId()), SIGTERM);

    // SIGTERM during the open request must end the program normally with exit code 0 and a log
    // line saying it stopped.
    ASSERT_TRUE(collector.waitForFinished(kWaitMs));
    const QString log = QString::fromUtf8(collector.readAllStandardError());
    EXPECT_EQ(collector.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(collector.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("сборщик остановлен"))) << log.toStdString();
}

} // namespace
