/*
 * Tests, against a real PostgreSQL server from ServerFixture, that weighings imported into this
 * computer's waiting list reach the server archive once and load back into reportTable. Each test
 * writes a document of weighings and imports it with ArchiveTarget::Outbox. It then sends through
 * Archive::sendWaiting or ServerArchive::sendWaiting and checks counts on both sides with
 * archiveCount and onServer. The cases are a server down before or during a send, two consoles
 * racing, a foreign table of the same name, consoles in two time zones, and converting a version 1
 * server archive.
 */
#include "archive/ServerArchive.h"
#include "ServerFixture.h"
#include "archive/Archive.h"

#include <QRegularExpression>

#include <thread>

namespace {

// Every weighing built by minutes falls on this day, so forDates(kDay, kDay) selects all of them.
const QDate kDay(2026, 11, 2);

// Weighings of one unit, one a minute from the day's start.
QList<Weighing> minutes(const QString& unit, int first, int count)
{
    // The end is exclusive: first 1 and count 30 give regIds 1 to 30, at 00:01 to 00:30, since
    // regId doubles as the minute offset.
    QList<Weighing> weighings;
    for (int regId = first; regId < first + count; ++regId) {
        weighings.append({regId, unit, unitTime(kDay, 0, regId * 60)});
    }
    return weighings;
}

class ServerArchiveTest : public ServerFixture {
protected:
    // The database is created and the console pointed at it only if the base SetUp neither skipped
    // nor failed fatally; without a server createDatabase could not succeed.
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (!setUpStopped()) {
            createDatabase();
            // Saving the settings into connection() makes every Archive built on it use this
            // test's database.
            useServer(connection());
        }
    }
};

// The import waits in the file until the send; sending again sends nothing twice; the server's
// period loads into reportTable as the embedded archive's would.
TEST_F(ServerArchiveTest, WaitingRowsReachTheServerOnceAndLoadBack)
{
    // Units A and B both use regIds 1 to 30, so the 60 weighings stay distinct by unit.
    writeDocument(minutes("A", 1, 30) + minutes("B", 1, 30));
    const ArchiveImportResult imported = import(ArchiveTarget::Outbox);
    ASSERT_TRUE(imported.ok()) << imported.error.toStdString();
    EXPECT_EQ(imported.archived, 60);
    EXPECT_EQ(archiveCount("outbox"), 60);
    // An Outbox import leaves the file's registrations table empty; the rows sit only in outbox
    // until a send.
    EXPECT_EQ(archiveCount("registrations"), 0);
    // Kept as the reference text that a later load from the server must reproduce.
    const QStringList downloaded = reportRows();

    Archive archive(connection(), folder());
    ServerArchive::SendResult sent = archive.sendWaiting(m_progress);
    EXPECT_TRUE(sent.error.isEmpty()) << sent.error.toStdString();
    EXPECT_EQ(sent.sent, 60);
    EXPECT_EQ(sent.waiting, 0);
    EXPECT_EQ(archiveCount("outbox"), 0);
    EXPECT_EQ(onServer(QStringLiteral("SELECT count(*) FROM registrations")), QStringLiteral("60"));

    // The same download again, with a unit more: one batch of rows old and new.
    writeDocument(minutes("C", 1, 10));
    // The earlier document is still in the folder, so this import puts all 70 rows in outbox, the
    // 60 already sent among them.
    ASSERT_TRUE(import(ArchiveTarget::Outbox).ok());
    sent = archive.sendWaiting(m_progress);
    EXPECT_TRUE(sent.error.isEmpty()) << sent.error.toStdString();
    // All 70 are reported sent, yet the server holds 70 rather than 130, so the 60 resent rows
    // were not stored twice.
    EXPECT_EQ(sent.sent, 70);
    EXPECT_EQ(onServer(QStringLiteral("SELECT count(*) FROM registrations")), QStringLiteral("70"));

    // Emptied so that the load alone fills reportTable.
    connection().exec(QStringLiteral("DELETE FROM reportTable"));
    QString note;
    const ArchiveLoadResult loaded =
        archive.load(ArchiveQuery::forDates(kDay, kDay, {"A", "B"}), m_progress, &note);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    EXPECT_EQ(loaded.stored, 60);
    EXPECT_EQ(reportRows(), downloaded);
    EXPECT_TRUE(note.isEmpty());
    archive.load(ArchiveQuery::forDates(kDay, kDay, {"B"}), m_progress, &note);
    // 30 rows, not 90: a load replaces reportTable's contents rather than adding to them.
    EXPECT_EQ(reportRows().size(), 30);
}

// A server that is down: reportTable is filled, the rows wait on this computer with a note,
// and reach the server once it is back.
TEST_F(ServerArchiveTest, AServerThatIsDownLosesNothing)
{
    writeDocument(minutes("A", 1, 25));
    ASSERT_TRUE(s_server->stop());
    // The import succeeds with the server stopped, so an Outbox import needs no server.
    const ArchiveImportResult imported = import(ArchiveTarget::Outbox);
    ASSERT_TRUE(imported.ok());
    EXPECT_EQ(reportRows().size(), 25);

    Archive archive(connection(), folder());
    const ServerArchive::SendResult failed = archive.sendWaiting(m_progress);
    EXPECT_EQ(failed.sent, 0);
    EXPECT_EQ(failed.waiting, 25);
    EXPECT_TRUE(failed.error.contains(QStringLiteral("Не удалось подключиться к серверу архива")))
        << failed.error.toStdString();
    EXPECT_EQ(Archive::waitingNote(failed, settings().serverName()),
              QStringLiteral("Архив на сервере %1 недоступен: 25 регистраций ждут отправки на "
                             "этом компьютере и будут отправлены при следующей загрузке.")
                  .arg(settings().serverName()));
    Archive::Stats stats;
    QString error;
    // Stats need the server, so they fail while it is down.
    EXPECT_FALSE(archive.stats(&stats, &error));

    QString whyNot;
    ASSERT_TRUE(s_server->startAgain(&whyNot)) << whyNot.toStdString();
    const ServerArchive::SendResult sent = archive.sendWaiting(m_progress);
    EXPECT_EQ(sent.sent, 25);
    // With nothing waiting and no error the note is empty, so the user sees nothing.
    EXPECT_EQ(Archive::waitingNote(sent, settings().serverName()), QString());
    EXPECT_EQ(onServer(QStringLiteral("SELECT count(*) FROM registrations")), QStringLiteral("25"));
    ASSERT_TRUE(archive.stats(&stats, &error)) << error.toStdString();
    EXPECT_EQ(stats.rows, 25);
    EXPECT_EQ(stats.waiting, 0);
}

// The server stopping in the middle of a send: what it took stays there, the rest waits here,
// and the next send completes it with nothing twice.
TEST_F(ServerArchiveTest, AServerStoppingMidSendKeepsTheRestWaiting)
{
    class StopAfterFirstBatch : public QuietProgress {
    public:
        // Stops the server on the first progress step; the test expects exactly one batch sent, so
        // that step must come after the first batch is taken.
        void AdvanceProgress(int count) override
        {
            QuietProgress::AdvanceProgress(count);
            // The isRunning check makes stop happen once; later steps find the server down and do
            // nothing.
            if (server != nullptr && server->isRunning()) {
                EXPECT_TRUE(server->stop());
            }
        }
        PostgresServer* server = nullptr;
    };
    // One and a half batches, so the stop after the first leaves half a batch waiting.
    constexpr int kCount = ServerArchive::kBatchRows + ServerArchive::kBatchRows / 2;
    QList<Weighing> weighings;
    for (int regId = 1; regId <= kCount; ++regId) {
        weighings.append({regId, QStringLiteral("A"), unitTime(kDay, 0, regId)});
    }
    writeDocument(weighings);
    ASSERT_TRUE(import(ArchiveTarget::Outbox).ok());
    EXPECT_EQ(reportRows().size(), kCount);

    Archive archive(connection(), folder());
    StopAfterFirstBatch stopping;
    stopping.server = s_server;
    const ServerArchive::SendResult cut = archive.sendWaiting(stopping);
    EXPECT_EQ(cut.sent, ServerArchive::kBatchRows);
    EXPECT_EQ(cut.waiting, kCount - ServerArchive::kBatchRows);
    EXPECT_FALSE(cut.error.isEmpty());
    EXPECT_EQ(archiveCount("outbox"), kCount - ServerArchive::kBatchRows);

    QString whyNot;
    ASSERT_TRUE(s_server->startAgain(&whyNot)) << whyNot.toStdString();
    const ServerArchive::SendResult rest = archive.sendWaiting(m_progress);
    EXPECT_EQ(rest.sent, kCount - ServerArchive::kBatchRows);
    EXPECT_EQ(rest.waiting, 0);
    // Equal total and distinct regId counts mean no row reached the server twice.
    EXPECT_EQ(onServer(QStringLiteral("SELECT count(*), count(DISTINCT regId) FROM registrations")),
              QStringLiteral("%1|%1").arg(kCount));
    EXPECT_EQ(archiveCount("outbox"), 0);
}

// Two consoles sending overlapping weighings at the same moment: every weighing once.
TEST_F(ServerArchiveTest, TwoConsolesRacingKeepEveryWeighingOnce)
{
    // A second console with a folder and connection of its own, pointed below at the same
    // database.
    ArchiveConsole other;
    useServer(other.connection());
    constexpr int kEach = 3 * ServerArchive::kBatchRows / 10;
    writeDocument(minutes("A", 1, kEach));
    // The ranges overlap: with kEach 30 they are 1 to 30 and 15 to 44, 44 distinct weighings,
    // which is kEach + kEach / 2 - 1.
    other.writeDocument(minutes("A", kEach / 2, kEach));
    ASSERT_TRUE(import(ArchiveTarget::Outbox).ok());
    ASSERT_TRUE(other.import(ArchiveTarget::Outbox).ok());

    ServerArchive::SendResult results[2];
    // Each thread builds its own ServerArchive and progress and writes only its own results slot,
    // so the threads share nothing else.
    const auto send = [&](const QString& folder, int index) {
        QuietProgress progress;
        ServerArchive server(settings());
        QString error;
        if (!server.open(&error)) {
            results[index].error = error;
            return;
        }
        results[index] = server.sendWaiting(ArchiveFile::path(folder), progress);
    };
    std::thread first(send, folder(), 0);
    std::thread second(send, other.folder(), 1);
    first.join();
    second.join();
    for (const ServerArchive::SendResult& result : results) {
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        // Each console counts every row it had waiting as sent, overlapping ones included, though
        // the server keeps each weighing once.
        EXPECT_EQ(result.sent, kEach);
    }
    EXPECT_EQ(onServer(QStringLiteral("SELECT count(*), count(DISTINCT (scalesCode, regId)) FROM "
                                      "registrations")),
              QStringLiteral("%1|%1").arg(kEach + kEach / 2 - 1));
}

// A table of the same name that another program made is left alone.
TEST_F(ServerArchiveTest, AnotherProgramsTableIsReportedNotTouched)
{
    // A table of the archive's name with a different column and a row of its own.
    onServer(QStringLiteral("CREATE TABLE registrations (note text); INSERT INTO registrations "
                            "VALUES ('theirs')"));
    ServerArchive server(settings());
    QString error;
    EXPECT_FALSE(server.open(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("другой программы"))) << error.toStdString();
    EXPECT_EQ(onServer(QStringLiteral("SELECT note FROM registrations")), QStringLiteral("theirs"));
    // No archiveVersion table appears, so the refused open created nothing on the server.
    EXPECT_EQ(onServer(QStringLiteral("SELECT to_regclass('archiveversion') IS NULL")),
              QStringLiteral("t"));
}

// Consoles in two zones sending the same weighings keep them once on the server, and the
// server's period loads the unit's own texts in any zone.
TEST_F(ServerArchiveTest, ConsolesInTwoZonesSendEachWeighingOnce)
{
    // Texts just inside and just outside 17 May; regIds 4 and 5 fall on the neighbouring days.
    writeDocument({{1, "A", "2023-05-17 00:00:01"},
                   {2, "A", "2023-05-17 12:00:00"},
                   {3, "B", "2023-05-17 23:59:59"},
                   {4, "B", "2023-05-16 23:59:59"},
                   {5, "A", "2023-05-18 00:00:00"}});
    Archive archive(connection(), folder());
    {
        // The zone holds only inside this block, so the first import and send happen in Moscow
        // time.
        const LocalZone moscow("Europe/Moscow");
        ASSERT_TRUE(import(ArchiveTarget::Outbox).ok());
        EXPECT_EQ(archive.sendWaiting(m_progress).sent, 5);
    }
    const QStringList downloaded = reportRows();
    const LocalZone utc("UTC");
    // The same weighings imported and sent again in UTC leave the server at 5 rows, so a
    // weighing's key does not depend on the console's zone.
    ASSERT_TRUE(import(ArchiveTarget::Outbox).ok());
    const ServerArchive::SendResult sent = archive.sendWaiting(m_progress);
    EXPECT_TRUE(sent.error.isEmpty()) << sent.error.toStdString();
    EXPECT_EQ(onServer(QStringLiteral("SELECT count(*) FROM registrations")), QStringLiteral("5"));

    connection().exec(QStringLiteral("DELETE FROM reportTable"));
    QString note;
    const ArchiveLoadResult loaded = archive.load(
        ArchiveQuery::forDates(QDate(2023, 5, 17), QDate(2023, 5, 17), {}), m_progress, &note);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    EXPECT_EQ(reportRows(), downloaded.filter(QRegularExpression(QStringLiteral("^[123]\\|"))));
}

// A server archive of version 1 is converted once, by the first console that opens it, through
// its zone: two consoles opening it at the same moment do not both convert it. Kept texts are
// read again and two rows of one weighing become one.
TEST_F(ServerArchiveTest, AVersionOneServerArchiveIsConvertedOnce)
{
    const VersionOneRow rows[] = {
        {1, "2023-05-17 00:00:01", "Europe/Berlin"},
        {2, "2023-03-26 02:30:00", "Europe/Berlin"}, // the clock never showed it: text kept
        {3, "2023-10-29 02:30:00", "Europe/Berlin"},
        {4, "2023-05-17 9:00", "Europe/Berlin"},
        {5, "2023-05-17 10:00:00", "Europe/Berlin"},
        {5, "2023-05-17 10:00", "UTC"}, // the same weighing from a console in another zone
        {6, "вчера", "Europe/Berlin"},
        {7, "1900-01-01 00:00:00", "Europe/Berlin"},
    };
    // Builds one VALUES list for the INSERT below, a comma before every row but the first and NULL
    // where a row has no raw text.
    QString values;
    for (const VersionOneRow& row : rows) {
        const QVariant rawDate = row.rawDate();
        values +=
            QStringLiteral("%1(%2, 'A', %3, %4, 1000)")
                .arg(values.isEmpty() ? QString() : QStringLiteral(", "))
                .arg(row.ms())
                .arg(row.regId)
                .arg(rawDate.isNull() ? QStringLiteral("NULL")
                                      : QLatin1Char('\'') + rawDate.toString() + QLatin1Char('\''));
    }
    // The version 1 table is made directly, keyed by ms, scalesCode and regId, so the two rows of
    // regId 5 can coexist.
    onServer(QStringLiteral(
                 "CREATE TABLE archiveVersion (version INTEGER NOT NULL); INSERT INTO "
                 "archiveVersion VALUES (1); CREATE TABLE registrations (ms BIGINT NOT NULL, "
                 "scalesCode TEXT COLLATE \"C\" NOT NULL, regId INTEGER NOT NULL, number INTEGER, "
                 "rawDate TEXT, operatorCode TEXT, operatorName TEXT, packCode TEXT, packName "
                 "TEXT, weightGr INTEGER, minGr INTEGER, maxGr INTEGER, tareGr INTEGER, PRIMARY "
                 "KEY (ms, scalesCode, regId)); INSERT INTO registrations (ms, scalesCode, regId, "
                 "rawDate, weightGr) VALUES ") +
             values);
    ASSERT_FALSE(rows[1].rawDate().isNull()); // as version 1 kept it

    {
        const LocalZone berlin("Europe/Berlin");
        QString errors[2];
        // Both threads open the same unconverted archive at once, and both must succeed.
        const auto open = [&](int index) {
            ServerArchive server(settings());
            server.open(&errors[index]);
        };
        std::thread first(open, 0);
        std::thread second(open, 1);
        first.join();
        second.join();
        EXPECT_TRUE(errors[0].isEmpty()) << errors[0].toStdString();
        EXPECT_TRUE(errors[1].isEmpty()) << errors[1].toStdString();
    }
    // The key a wall-clock text converts to, used to build the expected rows.
    const auto keyed = [](const char* text) { return QString::number(WallClockKey(text)); };
    // One line per regId: regId 5's two rows have become one, regId 4 and the unreadable regId 6
    // keep their texts, and regId 6 gets kNoTime.
    const QString converted =
        QStringList{
            keyed("2023-05-17 00:00:01") + "|1|-",
            keyed("2023-03-26 02:30:00") + "|2|-",
            keyed("2023-10-29 02:30:00") + "|3|-",
            keyed("2023-05-17 09:00:00") + "|4|2023-05-17 9:00",
            keyed("2023-05-17 10:00:00") + "|5|-",
            QString::number(ArchiveTime::kNoTime) + "|6|вчера",
            keyed("1900-01-01 00:00:00") + "|7|-",
        }
            .join(QLatin1Char('\n'));
    const QString select = QStringLiteral(
        "SELECT ms, regId, coalesce(rawDate, '-') FROM registrations ORDER BY regId");
    // The conversion also raised the archive's version to 2.
    EXPECT_EQ(onServer(QStringLiteral("SELECT version FROM archiveVersion")), QStringLiteral("2"));
    EXPECT_EQ(onServer(select), converted);

    // Opened again, in another zone: nothing converted twice.
    const LocalZone utc("UTC");
    // Opening again in UTC must leave the keys computed through Berlin as they are.
    ServerArchive server(settings());
    QString error;
    ASSERT_TRUE(server.open(&error)) << error.toStdString();
    EXPECT_EQ(onServer(select), converted);
}

} // namespace
