// The real collector process against units on loopback: what live units made reaches the
// archive file, each registration once, the console's reportTable stays as it was; a stop
// while a unit hangs ends the cycle and the program.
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

constexpr int kWaitMs = 60000;

// Runs `kvarnel-collector --once` on the folder; the exit status, -1 when it did not end.
int collectOnce(const QString& folder, QString* log)
{
    QProcess process;
    process.start(QStringLiteral(KVARNEL_BIN_DIR "/kvarnel-collector"),
                  {QStringLiteral("--once"), QStringLiteral("--data-dir"), folder});
    const bool finished = process.waitForFinished(kWaitMs);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    *log += QString::fromUtf8(process.readAllStandardError());
    return finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Per unit code: the registrations the archive file holds, and how many distinct keys.
struct Archived {
    QMap<QString, qint64> perUnit;
    qint64 rows = 0;
    qint64 keys = 0;
};

Archived archived(const QString& folder)
{
    const QString name = QStringLiteral("archive-peek");
    Archived result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(ArchiveFile::path(folder));
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral(
            "SELECT scalesCode, count(*) AS cnt FROM registrations GROUP BY scalesCode")));
        while (query.next()) {
            result.perUnit[query.value(0).toString()] = query.value(1).toLongLong();
            result.rows += query.value(1).toLongLong();
        }
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT count(*) AS cnt FROM (SELECT DISTINCT ms, "
                                              "scalesCode, regId FROM registrations)")));
        if (query.next()) {
            result.keys = query.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

TEST(CollectorOnce, CollectsTheChosenLiveUnitsIntoTheArchiveOnlyAndOnce)
{
    // Units making a registration every second with the current time.
    ScalesSimulator units(2, {QStringLiteral("--codes"), QStringLiteral("17,18"),
                              QStringLiteral("--live"), QStringLiteral("60"),
                              QStringLiteral("--memory"), QStringLiteral("1000")});
    if (!units.isRunning()) {
        GTEST_SKIP() << "this simulator has no live mode";
    }
    TempDatabase database;
    for (int unit = 0; unit < 2; ++unit) {
        database.exec(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, "
                                     "scalesCode, lastRegsDate, regsStatus) "
                                     "VALUES (0, 0, '%1', 'Линия %2', '%3', '', '')")
                          .arg(units.connection(unit))
                          .arg(unit + 1)
                          .arg(17 + unit));
    }
    database.exec(QStringLiteral("INSERT INTO reportTable (regId, weightGr) VALUES (77, 1)"));
    CollectionSettings settings;
    settings.unitCodes = {QStringLiteral("17"), QStringLiteral("18")};
    QString error;
    ASSERT_TRUE(settings.save(database.connection(), &error)) << error.toStdString();
    // Let each unit make a few.
    QTest::qWait(2500);

    QString log;
    ASSERT_EQ(collectOnce(database.folder(), &log), 0) << log.toStdString();
    const Archived first = archived(database.folder());
    EXPECT_GT(first.perUnit.value(QStringLiteral("17")), 0) << log.toStdString();
    EXPECT_GT(first.perUnit.value(QStringLiteral("18")), 0) << log.toStdString();

    // Again: the overlap asks some of them again; the archive keeps each once.
    QTest::qWait(1500);
    ASSERT_EQ(collectOnce(database.folder(), &log), 0) << log.toStdString();
    const Archived second = archived(database.folder());
    EXPECT_GT(second.rows, first.rows) << log.toStdString();
    EXPECT_EQ(second.rows, second.keys);
    // The console's list is its user's.
    EXPECT_EQ(QueryRows(database.connection(), QStringLiteral("SELECT regId FROM reportTable")),
              (QStringList{"77"}));
}

TEST(CollectorOnce, SigtermWhileAUnitHangsEndsTheCycleAndTheProgram)
{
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
    collector.start(QStringLiteral(KVARNEL_BIN_DIR "/kvarnel-collector"),
                    {QStringLiteral("--data-dir"), database.folder()});
    // The cycle is under way once the unit has the request it never answers.
    ASSERT_TRUE(hanging.waitForRequests(1, kWaitMs));
    ::kill(pid_t(collector.processId()), SIGTERM);

    ASSERT_TRUE(collector.waitForFinished(kWaitMs));
    const QString log = QString::fromUtf8(collector.readAllStandardError());
    EXPECT_EQ(collector.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(collector.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("сборщик остановлен"))) << log.toStdString();
}

} // namespace
