/*
 * Runs full collection cycles against scales simulators. A cycle reads the chosen units from the
 * main database in the data folder and asks each unit for registrations from the start of its
 * window. It keeps each registration once in the archive file, records a UnitState for every unit,
 * and returns a Report whose counts and summary line the tests check. The fixture adds units,
 * saves CollectionSettings, runs cycles with a silent progress, reads the archive through peek,
 * and reads the units' received requests through asked. The tests cover the overlap between
 * cycles, failing, endless and slow units, future timestamps, day summaries, replaced units, locks
 * held by the console, a stopped PostgreSQL server, a full disk and a missing main database.
 */
#include "collection/CollectionCycle.h"
#include "LocalZone.h"
#include "PostgresServer.h"
#include "QuietProgress.h"
#include "ScalesSimulator.h"
#include "SmallDisk.h"
#include "TempDatabase.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveSettings.h"
#include "archive/ArchiveTime.h"
#include "archive/DaySummary.h"
#include "collection/CollectionSettings.h"
#include "collection/CollectionState.h"
#include "collection/CollectionWindow.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// A data folder with a registry whose chosen units are simulators on loopback, in a zone with
// daylight saving; each cycle is the collector's, run by a program without a window.
class CollectionCycleTest : public ::testing::Test {
protected:
    void addUnit(const QString& connection, const QString& code, const QString& name)
    {
        // The row is inserted with used and usedForRegs at 0. The unit is chosen for collection
        // only through the code added to the settings below.
        m_database.exec(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, "
                                       "scalesCode, lastRegsDate, regsStatus) "
                                       "VALUES (0, 0, '%1', '%2', '%3', '', '')")
                            .arg(connection, name, code));
        // The defaults: every 10 minutes, 5 minutes of overlap, 31 days back at first.
        m_settings.unitCodes.insert(code);
        // The settings are saved after each unit, so the stored choice holds every unit added so
        // far.
        QString error;
        EXPECT_TRUE(m_settings.save(m_database.connection(), &error)) << error.toStdString();
    }

    CollectionCycle::Report cycle(bool readyDays = false)
    {
        // A fresh CollectionCycle on each call, so nothing passes from one cycle to the next
        // except what is stored in the folder.
        return CollectionCycle(m_database.folder(), m_progress, readyDays).run();
    }

    QHash<QString, UnitState> states()
    {
        // A failed load fails the test and leaves the map empty.
        QList<UnitState> list;
        QString error;
        EXPECT_TRUE(CollectionState::Load(m_database.folder(), &list, &error))
            << error.toStdString();
        QHash<QString, UnitState> byCode;
        for (const UnitState& state : list) {
            byCode.insert(state.scalesCode, state);
        }
        return byCode;
    }

    // The first column of every row a statement gives in the archive file.
    QList<qint64> peek(const QString& sql)
    {
        // A connection under its own name leaves the default connection alone. The inner block
        // ends the QSqlDatabase and QSqlQuery before removeDatabase, which Qt expects before a
        // connection is removed.
        const QString name = QStringLiteral("archive-peek");
        QList<qint64> values;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(ArchiveFile::path(m_database.folder()));
            QSqlQuery query(db);
            // If the file cannot be opened or the statement fails, the list comes back empty.
            if (db.open() && query.exec(sql)) {
                while (query.next()) {
                    values << query.value(0).toLongLong();
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return values;
    }
    qint64 archived(const QString& where = QString())
    {
        // An optional WHERE clause is appended to the count. The result is -1 when peek returned
        // no row, for instance because the archive file could not be opened.
        return peek(QStringLiteral("SELECT count(*) FROM registrations ") + where).value(0, -1);
    }

    // The fromDateTime of each registrations request the unit received, as the unit reads it.
    static QStringList asked(const ScalesSimulator& unit)
    {
        QStringList from;
        for (const QJsonObject& request : unit.requests()) {
            // Only registration requests are counted. The value is fully decoded, so it reads as
            // the unit reads it rather than as escaped in the URL.
            if (request.value(QStringLiteral("path")).toString() ==
                QStringLiteral("/get_reportTable")) {
                from << QUrlQuery(request.value(QStringLiteral("query")).toString())
                            .queryItemValue(QStringLiteral("fromDateTime"), QUrl::FullyDecoded);
            }
        }
        return from;
    }

    static QString keyText(qint64 ms)
    {
        // A time in milliseconds written as ArchiveTime writes it, for comparison with the
        // fromDateTime a unit received.
        ArchiveTime time;
        return QString::fromStdString(std::string(time.text(ms)));
    }

    // A unit's answer kept in a file, for a simulator to serve as it is.
    QString reportFile(const QByteArray& body)
    {
        // Numbering keeps each answer in its own file within one test.
        const QString path = m_files.filePath(QStringLiteral("report%1.json").arg(++m_fileCount));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        return path;
    }

    // Each test runs in a zone with daylight saving.
    LocalZone m_zone{"Europe/Berlin"};
    TempDatabase m_database;
    CollectionSettings m_settings;
    QuietProgress m_progress;
    QTemporaryDir m_files;
    int m_fileCount = 0;
};

TEST_F(CollectionCycleTest, SecondCycleAsksFromNewestLessOverlapAndKeepsEachRegistrationOnce)
{
    // Two units with 3 and 4 registrations, so the first cycle adds 7.
    ScalesSimulator first({"--code", "17", "--report-count", "3"});
    ScalesSimulator second({"--code", "18", "--report-count", "4", "--report-seed", "2"});
    addUnit(first.connection(), QStringLiteral("17"), QStringLiteral("Линия 1"));
    addUnit(second.connection(), QStringLiteral("18"), QStringLiteral("Линия 2"));
    // The console's own document and reportTable are never the collector's.
    QFile console(m_database.folder() + QStringLiteral("reg1.json"));
    ASSERT_TRUE(console.open(QIODevice::WriteOnly));
    console.close();
    m_database.exec(QStringLiteral("INSERT INTO reportTable (scalesCode) VALUES ('console')"));

    const CollectionCycle::Report firstCycle = cycle();
    EXPECT_TRUE(firstCycle.ok()) << firstCycle.line().toStdString();
    EXPECT_EQ(firstCycle.asked, 2);
    EXPECT_EQ(firstCycle.answered, 2);
    EXPECT_EQ(firstCycle.added, 7);
    EXPECT_EQ(firstCycle.duplicates, 0);
    EXPECT_TRUE(firstCycle.line().startsWith(QStringLiteral(
        "Цикл сбора: опрошено весов 2, ответили 2, новых регистраций 7, повторных 0, "
        "ждут отправки 0, ")))
        << firstCycle.line().toStdString();
    // A unit seen for the first time is asked from 31 days back, so its request starts with that
    // day's date.
    const QString firstDay = QDate::currentDate().addDays(-31).toString(Qt::ISODate);
    ASSERT_EQ(asked(first).size(), 1);
    EXPECT_TRUE(asked(first).first().startsWith(firstDay)) << asked(first).first().toStdString();
    const QHash<QString, UnitState> afterFirst = states();
    ASSERT_TRUE(afterFirst.value(QStringLiteral("17")).hasNewest);

    // In the second cycle unit 17 is asked from its newest stored time less 5 minutes. The same 7
    // registrations come back and count as duplicates, and the archive still holds 7.
    const CollectionCycle::Report secondCycle = cycle();
    EXPECT_TRUE(secondCycle.ok()) << secondCycle.line().toStdString();
    EXPECT_EQ(secondCycle.added, 0);
    EXPECT_EQ(secondCycle.duplicates, 7);
    ASSERT_EQ(asked(first).size(), 2);
    EXPECT_EQ(asked(first).last(),
              keyText(afterFirst.value(QStringLiteral("17")).newestMs - 5 * 60 * 1000));
    EXPECT_EQ(archived(), 7);

    // Unit 18 received nothing new in the last cycle but 4 today in all. Its state takes its name
    // from the scales row.
    const UnitState unit = states().value(QStringLiteral("18"));
    EXPECT_EQ(unit.name, QStringLiteral("Линия 2"));
    EXPECT_EQ(unit.receivedLastCycle, 0);
    EXPECT_EQ(unit.receivedToday, 4);
    EXPECT_TRUE(unit.lastSuccess.isValid());
    EXPECT_TRUE(unit.lastError.isEmpty());
    EXPECT_TRUE(QFile::exists(console.fileName()));
    EXPECT_EQ(
        QueryRows(m_database.connection(), QStringLiteral("SELECT scalesCode FROM reportTable")),
        QStringList{QStringLiteral("console")});
    // No "collector" folder is left in the data folder.
    EXPECT_FALSE(QDir(m_database.folder() + QStringLiteral("collector")).exists());
}

TEST_F(CollectionCycleTest, FailingUnitsAreNamedAndTheOthersCollected)
{
    // Five units, of which only unit 1 answers. Unit 2 has a connection nothing listens on, unit 3
    // never answers, unit 4 serves JSON cut short, and unit 5 closes mid-answer.
    ScalesSimulator answering({"--code", "1", "--report-count", "3"});
    ScalesSimulator hanging({"--code", "3", "--fault", "hang@/get_reportTable"});
    ScalesSimulator garbage({"--code", "4", "--report-file", reportFile("{\"reportTable\": [{")});
    // "200 OK", half the answer, then the connection closes.
    ScalesSimulator cut({"--code", "5", "--fault", "close@/get_reportTable"});
    addUnit(answering.connection(), QStringLiteral("1"), QStringLiteral("Рабочие"));
    addUnit(ScalesSimulator::deadConnection(), QStringLiteral("2"), QStringLiteral("Выключены"));
    addUnit(hanging.connection(), QStringLiteral("3"), QStringLiteral("Зависли"));
    addUnit(garbage.connection(), QStringLiteral("4"), QStringLiteral("Мусор"));
    addUnit(cut.connection(), QStringLiteral("5"), QStringLiteral("Оборвались"));

    const CollectionCycle::Report report = cycle();

    EXPECT_EQ(report.asked, 5);
    EXPECT_EQ(report.answered, 1);
    EXPECT_EQ(report.added, 3);
    EXPECT_EQ(archived(), 3);
    const QHash<QString, UnitState> state = states();
    EXPECT_TRUE(state.value(QStringLiteral("1")).lastError.isEmpty());
    // The expected start of each unit's lastError. Unit 2's is empty, so for that unit only a
    // non-empty error is required.
    const struct {
        const char* code;
        const char* reason;
    } failures[] = {{"2", ""},
                    {"3", "нет ответа"},
                    {"4", "ответ весов не прочитан: "},
                    {"5", "связь оборвалась"}};
    // Each failed unit was attempted, never succeeded and has no newest time. Its error appears in
    // the report line as «name»: error.
    for (const auto& failure : failures) {
        const UnitState unit = state.value(QString::fromLatin1(failure.code));
        EXPECT_TRUE(unit.lastAttempt.isValid()) << failure.code;
        EXPECT_FALSE(unit.lastSuccess.isValid()) << failure.code;
        EXPECT_FALSE(unit.hasNewest) << failure.code;
        EXPECT_FALSE(unit.lastError.isEmpty()) << failure.code;
        EXPECT_TRUE(unit.lastError.startsWith(QString::fromUtf8(failure.reason)))
            << unit.lastError.toStdString();
        EXPECT_TRUE(
            report.line().contains(QStringLiteral("«%1»: %2").arg(unit.name, unit.lastError)))
            << report.line().toStdString();
    }
}

// A unit whose answer never ends fails once it holds more than its window could, before it
// fills this computer's disk; one that trickles its answer fails once its pace is too slow.
// Neither holds the cycle: the others are collected.
TEST_F(CollectionCycleTest, AnswersThatNeverEndOrTrickleFailAtTheirBounds)
{
    // The working unit's 3 registrations must arrive whatever the other two do.
    ScalesSimulator answering({"--code", "1", "--report-count", "3"});
    ScalesSimulator endless({"--code", "5", "--fault", "endless@/get_reportTable"});
    ScalesSimulator trickling(
        {"--code", "6", "--fault", "trickle@/get_reportTable", "--trickle-ms", "1000"});
    addUnit(answering.connection(), QStringLiteral("1"), QStringLiteral("Рабочие"));
    addUnit(endless.connection(), QStringLiteral("5"), QStringLiteral("Бесконечные"));
    addUnit(trickling.connection(), QStringLiteral("6"), QStringLiteral("Медленные"));
    // Collected a minute ago: its window, and so its bound (16 MB), is small.
    UnitState known;
    known.scalesCode = QStringLiteral("5");
    known.hasNewest = true;
    known.newestMs = CollectionWindow::WallClockMs(QDateTime::currentDateTimeUtc()) - 60 * 1000;
    QString error;
    // The archive file and the saved state are set up before the cycle, as an earlier cycle would
    // have left them.
    ASSERT_TRUE(ArchiveFile::Ensure(m_database.folder(), &error)) << error.toStdString();
    ASSERT_TRUE(CollectionState::Save(m_database.folder(), {known}, &error)) << error.toStdString();

    const CollectionCycle::Report report = cycle();

    // The two faulty units fail without costing the working unit its 3 registrations.
    EXPECT_EQ(report.added, 3) << report.line().toStdString();
    EXPECT_EQ(states().value(QStringLiteral("5")).lastError,
              QStringLiteral("слишком длинный ответ"));
    EXPECT_TRUE(report.line().contains(QStringLiteral("«Бесконечные»: слишком длинный ответ")))
        << report.line().toStdString();
    EXPECT_TRUE(
        report.line().contains(QStringLiteral("«Медленные»: ответ передаётся слишком медленно")))
        << report.line().toStdString();
    EXPECT_FALSE(QDir(m_database.folder() + QStringLiteral("/collector")).exists());
}

TEST_F(CollectionCycleTest, FutureRegistrationsAreKeptButDoNotMoveTheWindowPastNow)
{
    // One registration yesterday at 10:00 and one a year ahead, both written in local time.
    const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(10, 0));
    const QDateTime nextYear(QDate::currentDate().addYears(1), QTime(10, 0));
    const auto registration = [](int id, const QDateTime& time) {
        return QStringLiteral("{\"id\": %1, \"number\": 1, \"datetime\": \"%2\", \"scalesCode\": "
                              "\"9\", \"packCode\": \"1\", \"packName\": \"Товар\", "
                              "\"operatorCode\": \"1\", \"operatorName\": \"Оператор\", "
                              "\"weightGr\": 1000, \"minGr\": 990, \"maxGr\": 1010, "
                              "\"tareGr\": 0}")
            .arg(id)
            .arg(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    };
    const QString body = QStringLiteral("{\"reportTable\": [") + registration(1, yesterday) +
                         QStringLiteral(", ") + registration(2, nextYear) + QStringLiteral("]}");
    ScalesSimulator ahead({"--code", "9", "--report-file", reportFile(body.toUtf8())});
    addUnit(ahead.connection(), QStringLiteral("9"), QStringLiteral("Спешат"));

    // Both are stored by the first cycle, and both come back as duplicates in the second.
    EXPECT_EQ(cycle().added, 2);
    EXPECT_EQ(cycle().duplicates, 2);

    EXPECT_EQ(archived(), 2);
    // The second request starts 5 minutes before yesterday's registration, not before next year's,
    // because the future time does not move the window.
    ASSERT_EQ(asked(ahead).size(), 2);
    EXPECT_EQ(asked(ahead).last(),
              yesterday.addSecs(-5 * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// Now and then a cycle readies the summaries of a few recent days for the reports, the latest
// first; today, still growing, waits for the report that asks.
TEST_F(CollectionCycleTest, RecentDaysAreReadiedAFewAtATime)
{
    QStringList registrations;
    // Six registrations, at 00:30 today and on each of the five days before, with ids 1 to 6.
    for (int daysBack = 0; daysBack <= 5; ++daysBack) {
        registrations << QStringLiteral(
                             "{\"id\": %1, \"number\": 1, \"datetime\": \"%2\", \"scalesCode\": "
                             "\"9\", \"packCode\": \"1\", \"packName\": \"Товар\", "
                             "\"operatorCode\": \"1\", \"operatorName\": \"Оператор\", "
                             "\"weightGr\": 1000, \"minGr\": 990, \"maxGr\": 1010, "
                             "\"tareGr\": 0}")
                             .arg(daysBack + 1)
                             .arg(QDateTime(QDate::currentDate().addDays(-daysBack), QTime(0, 30))
                                      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    const QString body =
        QStringLiteral("{\"reportTable\": [") + registrations.join(QStringLiteral(", ")) + "]}";
    ScalesSimulator unit({"--code", "9", "--report-file", reportFile(body.toUtf8())});
    addUnit(unit.connection(), QStringLiteral("9"), QStringLiteral("Линия"));
    const auto day = [](int daysBack) {
        // A day's key, as DaySummary computes it from that day's local midnight.
        return DaySummary::dayOf(ArchiveTime::midnight(QDate::currentDate().addDays(-daysBack)));
    };
    const QString built = QStringLiteral("SELECT day FROM summaryDays ORDER BY day");

    // A cycle that does not ready days builds no summaries.
    EXPECT_EQ(cycle().added, 6);
    EXPECT_TRUE(peek(built).isEmpty());
    cycle(true);
    // The first readying cycle builds the three days before today, the latest first. The second
    // adds the two remaining older days, and today is never built. peek lists the days in
    // ascending order.
    EXPECT_EQ(peek(built), (QList<qint64>{day(3), day(2), day(1)}));
    cycle(true);
    EXPECT_EQ(peek(built), (QList<qint64>{day(5), day(4), day(3), day(2), day(1)}));
}

TEST_F(CollectionCycleTest, UnitReplacedAtTheSameAddressGetsItsOwnState)
{
    // Kept on the heap so it can be destroyed, freeing its port, before the replacement starts.
    auto old =
        std::make_unique<ScalesSimulator>(QStringList{"--code", "17", "--report-count", "2"});
    const quint16 port = old->port();
    addUnit(old->connection(), QStringLiteral("17"), QStringLiteral("Линия 1"));
    EXPECT_EQ(cycle().added, 2);
    const UnitState before = states().value(QStringLiteral("17"));
    ASSERT_TRUE(old->stop());
    old.reset();
    // A different unit, code 27, on the old unit's port. Its state appears under 27, and the state
    // of 17 keeps its last attempt and newest time.
    ScalesSimulator replaced({"--port", QString::number(port), "--code", "27", "--report-count",
                              "3", "--report-seed", "5"});
    ASSERT_TRUE(replaced.isRunning());

    EXPECT_EQ(cycle().added, 3);

    const QHash<QString, UnitState> after = states();
    EXPECT_EQ(after.value(QStringLiteral("17")).lastAttempt, before.lastAttempt);
    EXPECT_EQ(after.value(QStringLiteral("17")).newestMs, before.newestMs);
    EXPECT_EQ(after.value(QStringLiteral("27")).receivedLastCycle, 3);
    // Seen for the first time: asked from the first-start depth, not from the old unit's newest.
    ASSERT_EQ(asked(replaced).size(), 1);
    EXPECT_TRUE(asked(replaced).first().startsWith(
        QDate::currentDate().addDays(-31).toString(Qt::ISODate)));
}

TEST_F(CollectionCycleTest, WaitsForTheConsoleWorkingOnItsFilesInsteadOfFailing)
{
    ScalesSimulator unit({"--code", "17", "--report-count", "3"});
    addUnit(unit.connection(), QStringLiteral("17"), QStringLiteral("Линия 1"));
    ASSERT_EQ(cycle().added, 3);
    ScalesSimulator later({"--code", "18", "--report-count", "2"});
    addUnit(later.connection(), QStringLiteral("18"), QStringLiteral("Линия 2"));
    // The console's transactions a few seconds long: an import into the archive, the
    // compaction of the main database at its start.
    const struct {
        QString file;
        const char* begin;
    } console[] = {{ArchiveFile::path(m_database.folder()), "BEGIN IMMEDIATE"},
                   {m_database.folder() + QStringLiteral("Kvarnel.db"), "BEGIN EXCLUSIVE"}};
    // After the first round unit 18's 2 registrations join the 3 already stored, making 5. In the
    // second round they come back as duplicates, so the total stays 5.
    qint64 expected = 3;
    for (const auto& work : console) {
        std::promise<void> locked;
        // Opens the file directly with SQLite and holds the transaction for 2.5 seconds. The
        // promise is set once the transaction has begun, so the cycle starts while the lock is
        // held.
        std::thread holder([&, path = QFile::encodeName(work.file)] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(db, work.begin, nullptr, nullptr, nullptr);
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        });
        locked.get_future().wait();
        const CollectionCycle::Report report = cycle();
        holder.join();

        // The cycle must wait out the lock and succeed, with both units answering.
        EXPECT_TRUE(report.ok()) << work.begin << ": " << report.line().toStdString();
        EXPECT_EQ(report.answered, 2) << work.begin << ": " << report.line().toStdString();
        expected = 5;
    }
    EXPECT_EQ(archived(), expected);
}

TEST_F(CollectionCycleTest, RowsWaitWhileTheServerIsDownAndGoAtALaterCycle)
{
    PostgresServer server;
    QString error;
    // Skipped when no PostgreSQL server can be started.
    if (!server.start(&error)) {
        GTEST_SKIP() << "no PostgreSQL server: " << error.toStdString();
    }
    ASSERT_TRUE(server.createDatabase(QStringLiteral("plant"), &error)) << error.toStdString();
    const ArchiveSettings settings = server.archiveSettings(QStringLiteral("plant"));
    // With these archive settings saved, the collector sends its rows to the server's database.
    ASSERT_TRUE(settings.save(m_database.connection(), &error)) << error.toStdString();
    ScalesSimulator unit({"--code", "17", "--report-count", "3"});
    addUnit(unit.connection(), QStringLiteral("17"), QStringLiteral("Линия 1"));
    // The server is stopped before the first cycle, so the collected rows cannot be sent.
    ASSERT_TRUE(server.stop());

    const CollectionCycle::Report down = cycle();

    // The 3 rows wait, as the report count, the report line and the unit's state all show.
    EXPECT_EQ(down.waiting, 3);
    EXPECT_TRUE(down.line().contains(QStringLiteral("ждут отправки 3")))
        << down.line().toStdString();
    EXPECT_EQ(states().value(QStringLiteral("17")).waiting, 3);

    ASSERT_TRUE(server.startAgain(&error)) << error.toStdString();
    // After the restart the waiting rows are sent and count as added.
    const CollectionCycle::Report up = cycle();

    EXPECT_EQ(up.waiting, 0) << up.line().toStdString();
    EXPECT_EQ(up.added, 3) << up.line().toStdString();
    EXPECT_EQ(states().value(QStringLiteral("17")).waiting, 0);
    // The overlap is asked again; the server keeps each registration once, and the log
    // counts them as the server does.
    const CollectionCycle::Report again = cycle();
    EXPECT_EQ(again.added, 0) << again.line().toStdString();
    EXPECT_EQ(again.duplicates, 3) << again.line().toStdString();
    EXPECT_EQ(server.psql(QStringLiteral("plant"),
                          QStringLiteral("SELECT count(*) FROM registrations"), &error),
              QStringLiteral("3"))
        << error.toStdString();
}

TEST(CollectionCycleDiskTest, AFullDiskFailsTheCycleAndTheNextOneCollectsWhatWasMissed)
{
    const LocalZone zone("Europe/Berlin");
    // A disk of 8 MB, or the test is skipped where one cannot be made.
    SmallDisk disk(8 << 20);
    if (!disk.usable()) {
        GTEST_SKIP() << disk.why().toStdString();
    }
    const QString folder = disk.path() + QLatin1Char('/');
    // Creates the main database in the folder. The console connection then chooses unit 5 through
    // a collectionUnits row and adds its scales row.
    EnsureSchema(folder);
    // 20000 registrations, which cannot fit in the 256 KB left free below.
    ScalesSimulator unit({"--code", "5", "--report-count", "20000"});
    {
        Connection console;
        QString error;
        ASSERT_TRUE(console.open(folder, &error)) << error.toStdString();
        ASSERT_TRUE(
            console.exec(QStringLiteral("INSERT INTO collectionUnits (scalesCode) VALUES ('5')")));
        ASSERT_TRUE(console.exec(QStringLiteral("INSERT INTO scales (connection, name, scalesCode) "
                                                "VALUES ('%1', 'Линия 5', '5')")
                                     .arg(unit.connection())));
        ASSERT_TRUE(ArchiveFile::Ensure(folder, &error)) << error.toStdString();
    }
    QuietProgress progress;
    ASSERT_TRUE(disk.leaveFree(256 << 10));

    // The cycle runs with 256 KB free, and the space is given back before the checks and the next
    // cycle.
    const CollectionCycle::Report full = CollectionCycle(folder, progress).run();
    disk.unfill();

    EXPECT_TRUE(full.line().contains(QStringLiteral("нет свободного места")))
        << full.line().toStdString();
    // A unit whose answer could not be stored does not count as answered.
    EXPECT_EQ(full.answered, 0);
    QList<UnitState> states;
    QString error;
    ASSERT_TRUE(CollectionState::Load(folder, &states, &error)) << error.toStdString();
    ASSERT_EQ(states.size(), 1);
    EXPECT_TRUE(states.first().lastError.contains(QStringLiteral("нет свободного места")))
        << states.first().lastError.toStdString();

    // With space again, the next cycle collects all 20000 registrations and clears the unit's
    // error.
    const CollectionCycle::Report next = CollectionCycle(folder, progress).run();

    EXPECT_TRUE(next.ok()) << next.line().toStdString();
    EXPECT_EQ(next.added, 20000);
    ASSERT_TRUE(CollectionState::Load(folder, &states, &error)) << error.toStdString();
    EXPECT_TRUE(states.first().lastError.isEmpty());
}

TEST_F(CollectionCycleTest, WithoutTheMainDatabaseNoUnitIsAskedAndNothingIsCreated)
{
    // An empty folder, with no main database in it.
    QTemporaryDir empty;
    QuietProgress progress;

    const CollectionCycle::Report report = CollectionCycle(empty.path(), progress).run();

    EXPECT_FALSE(report.ok());
    EXPECT_TRUE(report.line().contains(QStringLiteral("Kvarnel.db")))
        << report.line().toStdString();
    EXPECT_EQ(report.asked, 0);
    // Nothing is created in the folder, not even the archive file.
    EXPECT_TRUE(QDir(empty.path()).isEmpty());
}

TEST(CollectionStateTest, StaleTextNamesTheUnitHowLongAndWhy)
{
    const LocalZone zone("Europe/Berlin");
    // Across the night the clocks go forward.
    const QDateTime now(QDate(2024, 3, 31), QTime(8, 0));
    // The threshold is 60 minutes. Times are converted to UTC, as stored states hold them.
    UnitState state;
    state.name = QStringLiteral("Линия 2");
    state.lastError = QStringLiteral("нет ответа за 4 с");
    const struct {
        QDateTime lastSuccess;
        QDateTime lastAttempt;
        const char* text;
    } cases[] = {
        {now.addSecs(-59 * 60), now, ""},
        {now.addSecs(-90 * 60), now, "Весы «Линия 2» не опрашивались 1 ч: нет ответа за 4 с"},
        {QDateTime(QDate(2024, 3, 31), QTime(1, 0)), now,
         "Весы «Линия 2» не опрашивались 6 ч: нет ответа за 4 с"},
        {QDateTime(), now, "Весы «Линия 2» ни разу не опрашивались: нет ответа за 4 с"},
        {QDateTime(), QDateTime(), ""},
    };
    // 59 minutes since the last success says nothing, and 90 minutes reads as 1 hour, rounded
    // down. From 01:00 to 08:00 across the night the clocks go forward it is 6 hours, not 7, so
    // the span is measured in real time. No success at all gives the "never" text, and neither a
    // success nor an attempt gives no text.
    for (const auto& item : cases) {
        state.lastSuccess = item.lastSuccess.toUTC();
        state.lastAttempt = item.lastAttempt.toUTC();
        EXPECT_EQ(CollectionState::StaleText(state, now, 60), QString::fromUtf8(item.text));
    }
    // Chosen and never tried: named once the threshold has passed since it was chosen.
    const struct {
        QDateTime chosenAt;
        const char* text;
    } unasked[] = {
        {now.addSecs(-59 * 60), ""},
        {QDateTime(QDate(2024, 3, 31), QTime(1, 0)),
         "Весы «Линия 2» выбраны для сбора 6 ч назад, но сборщик их ни разу не опрашивал: "
         "проверьте, что он запущен (systemctl --user status kvarnel-collector)"},
        {QDateTime(), ""},
    };
    // A unit chosen and never asked is named only after 60 minutes have passed since it was
    // chosen, again measured in real time across the switch. Without a choice time there is no
    // text.
    for (const auto& item : unasked) {
        EXPECT_EQ(CollectionState::UnaskedText(state.name, item.chosenAt.toUTC(), now, 60),
                  QString::fromUtf8(item.text));
    }
}

} // namespace
