#include "archive/ServerSend.h"
#include "ServerFixture.h"
#include "archive/Archive.h"
#include "archive/ServerArchive.h"

#include <QCryptographicHash>
#include <QTimer>

#include <sqlite3.h>

#include <functional>

namespace {

const QDate kDay(2026, 11, 2);

QList<Weighing> seconds(const QString& unit, int first, int count)
{
    QList<Weighing> weighings;
    for (int regId = first; regId < first + count; ++regId) {
        weighings.append({regId, unit, unitTime(kDay, 8, regId)});
    }
    return weighings;
}

// The archive file as another console's connection sees it.
class ArchiveFileSide {
public:
    explicit ArchiveFileSide(const QString& path)
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &m_db), SQLITE_OK);
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~ArchiveFileSide() { sqlite3_close(m_db); }
    void exec(const char* sql)
    {
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, &message), SQLITE_OK)
            << (message != nullptr ? message : "");
        sqlite3_free(message);
    }
    qint64 number(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        qint64 value = -1;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3* m_db = nullptr;
};

class ServerSendTest : public ServerFixture {
protected:
    // The test's database, made with `options` (CREATE DATABASE's), and the archive's tables.
    void makeDatabase(const QString& options = QString())
    {
        onServer(QStringLiteral("CREATE DATABASE %1 %2").arg(m_databaseName, options),
                 QStringLiteral("postgres"));
        QString error;
        ASSERT_TRUE(settings().save(connection(), &error)) << error.toStdString();
        ServerArchive schema(settings());
        ASSERT_TRUE(schema.open(&error)) << error.toStdString();
    }

    // A row trigger on the server's table with the body of a PL/pgSQL function.
    void serverTrigger(const QString& body)
    {
        onServer(QStringLiteral("CREATE FUNCTION on_row() RETURNS trigger LANGUAGE plpgsql AS "
                                "$$ BEGIN %1 END $$; CREATE TRIGGER on_row BEFORE INSERT ON "
                                "registrations FOR EACH ROW EXECUTE FUNCTION on_row()")
                     .arg(body));
    }

    void importWaiting(const QList<Weighing>& weighings)
    {
        writeDocument(weighings);
        const ArchiveImportResult imported = import(ArchiveTarget::Outbox);
        ASSERT_TRUE(imported.ok()) << imported.error.toStdString();
        removeDocuments(); // the next import takes only its own
    }

    ServerArchive::SendResult send(Progress& progress, const ServerSend::Limits& limits = {})
    {
        ServerArchive server(settings());
        ServerArchive::SendResult result;
        if (!server.open(&result.error)) {
            ADD_FAILURE() << result.error.toStdString();
            return result;
        }
        return server.sendWaiting(archivePath(), progress, limits);
    }
    ServerArchive::SendResult send() { return send(m_progress); }

    QString serverCount(const QString& where = QString())
    {
        return onServer(QStringLiteral("SELECT count(*) FROM registrations ") + where);
    }
};

// Rows far larger than one piece handed to the client library and than a batch's bytes: each
// batch goes in many pieces, and every row arrives whole.
TEST_F(ServerSendTest, BatchesLargerThanAPieceArriveWhole)
{
    makeDatabase();
    constexpr int kCount = 12;
    constexpr int kNameLength = 150000; // characters, two bytes each
    QList<Weighing> weighings = seconds(QStringLiteral("A"), 1, kCount);
    for (Weighing& weighing : weighings) {
        weighing.packName = QString(kNameLength, QChar(0x0416)); // Ж
    }
    importWaiting(weighings);

    const ServerArchive::SendResult sent =
        send(m_progress, ServerSend::Limits{1000, 1 << 20, 64 << 10});
    EXPECT_TRUE(sent.error.isEmpty()) << sent.error.toStdString();
    EXPECT_EQ(sent.sent, kCount);
    EXPECT_EQ(sent.waiting, 0);
    EXPECT_EQ(archiveCount("outbox"), 0);
    EXPECT_EQ(serverCount(QStringLiteral("WHERE packName = repeat('Ж', %1)").arg(kNameLength)),
              QString::number(kCount));
}

// A server that confirms fewer rows than it was sent (a trigger passes some over): nothing
// leaves the waiting list, and the user is told why. Both ways of sending: straight into the
// table, and merged where some rows are there already.
TEST_F(ServerSendTest, RowsTheServerDidNotConfirmStayWaiting)
{
    makeDatabase();
    serverTrigger(QStringLiteral("IF NEW.regId % 2 = 0 THEN RETURN NULL; END IF; RETURN NEW;"));
    for (const bool someThere : {false, true}) {
        SCOPED_TRACE(someThere ? "merged" : "copied");
        const int first = someThere ? 101 : 1;
        importWaiting(seconds(QStringLiteral("A"), first, 20));
        if (someThere) {
            const qint64 ms =
                ArchiveFileSide(archivePath()).number("SELECT ms FROM outbox WHERE regId = 101");
            onServer(QStringLiteral("INSERT INTO registrations (ms, scalesCode, regId) VALUES "
                                    "(%1, 'A', 101)")
                         .arg(ms));
        }
        const QString before = serverCount();
        const ServerArchive::SendResult sent = send();
        EXPECT_EQ(sent.sent, 0);
        EXPECT_EQ(sent.waiting, 20);
        EXPECT_EQ(archiveCount("outbox"), 20);
        EXPECT_EQ(serverCount(), before);
        EXPECT_TRUE(sent.error.contains(QStringLiteral("подтвердил не все")))
            << sent.error.toStdString();
        ArchiveFileSide(archivePath()).exec("DELETE FROM outbox");
    }
}

// Another console empties the waiting list while this one's send waits for the server, and an
// import fills it again: the new rows take the freed places and must stay waiting.
TEST_F(ServerSendTest, RowsAddedDuringASendStayWaiting)
{
    makeDatabase();
    importWaiting(seconds(QStringLiteral("A"), 1, 20));
    importWaiting(seconds(QStringLiteral("B"), 1, 10));
    ArchiveFileSide other(archivePath());
    other.exec("CREATE TEMP TABLE later AS SELECT * FROM outbox WHERE scalesCode = 'B'; "
               "DELETE FROM outbox WHERE scalesCode = 'B'");

    TableLock lock(settings());
    const WhenWaiting meanwhile(lock, [&] {
        other.exec("DELETE FROM outbox; INSERT INTO outbox SELECT * FROM later");
        lock.release();
    });
    const ServerArchive::SendResult sent = send();
    EXPECT_TRUE(sent.error.isEmpty()) << sent.error.toStdString();
    EXPECT_EQ(sent.sent, 0); // the other console took them off
    EXPECT_EQ(sent.waiting, 10);
    EXPECT_EQ(serverCount(QStringLiteral("WHERE scalesCode = 'A'")), QStringLiteral("20"));
    EXPECT_EQ(archiveCount("outbox"), 10);

    const ServerArchive::SendResult rest = send();
    EXPECT_EQ(rest.sent, 10);
    EXPECT_EQ(serverCount(), QStringLiteral("30"));
}

// The server's own words reach the user, not "unavailable".
TEST_F(ServerSendTest, TheServersReasonIsShown)
{
    makeDatabase();
    serverTrigger(QStringLiteral("RAISE EXCEPTION 'archive quota reached';"));
    importWaiting(seconds(QStringLiteral("A"), 1, 5));
    const ServerArchive::SendResult sent = send();
    EXPECT_EQ(sent.waiting, 5);
    EXPECT_TRUE(sent.error.contains(QStringLiteral("не принял регистрации")))
        << sent.error.toStdString();
    EXPECT_TRUE(sent.error.contains(QStringLiteral("archive quota reached")))
        << sent.error.toStdString();
    const QString note = Archive::waitingNote(sent, settings().serverName());
    EXPECT_TRUE(note.contains(QStringLiteral("archive quota reached"))) << note.toStdString();
    EXPECT_FALSE(note.contains(QStringLiteral("недоступен"))) << note.toStdString();
}

// A database in Windows-1251 cannot store a Chinese character: the rows holding one wait,
// named, and the others of their batch reach the server.
TEST_F(ServerSendTest, ACharacterTheServerCannotStoreHoldsBackItsRowOnly)
{
    makeDatabase(QStringLiteral("ENCODING 'WIN1251' TEMPLATE template0 LC_COLLATE 'C' "
                                "LC_CTYPE 'C'"));
    QList<Weighing> weighings = seconds(QStringLiteral("A"), 1, 1000);
    weighings[76].packName = QStringLiteral("Чай 中国");
    weighings[700].packName = QStringLiteral("Рис 米");
    importWaiting(weighings);

    const ServerArchive::SendResult sent = send();
    EXPECT_EQ(sent.sent, 998);
    EXPECT_EQ(sent.waiting, 2);
    EXPECT_EQ(serverCount(), QStringLiteral("998"));
    // Every text whole, whatever the server's encoding (compared as UTF-8 bytes).
    const QByteArray name =
        QCryptographicHash::hash(weighings[0].packName.toUtf8(), QCryptographicHash::Md5).toHex();
    EXPECT_EQ(serverCount(QStringLiteral("WHERE md5(convert_to(packName, 'UTF8')) = '%1'")
                              .arg(QString::fromLatin1(name))),
              QStringLiteral("998"));
    for (const Weighing& held : {weighings[76], weighings[700]}) {
        EXPECT_TRUE(sent.error.contains(
            QStringLiteral("весы A, № %1, %2").arg(held.regId).arg(held.datetime)))
            << sent.error.toStdString();
    }
    EXPECT_TRUE(Archive::waitingNote(sent, settings().serverName())
                    .contains(QStringLiteral("2 регистрации ждут")));
}

// A server whose time limit for a statement is shorter than a batch takes: halves, down to
// one row; a row that alone takes longer is reported.
TEST_F(ServerSendTest, AServerTimeLimitTakesSmallerBatches)
{
    makeDatabase();
    serverTrigger(QStringLiteral("PERFORM pg_sleep(CASE WHEN NEW.regId = 1000 THEN 2 ELSE 0.02 "
                                 "END); RETURN NEW;"));
    onServer(
        QStringLiteral("ALTER DATABASE %1 SET statement_timeout = '300ms'").arg(m_databaseName));
    importWaiting(seconds(QStringLiteral("A"), 1, 60));
    ServerArchive::SendResult sent = send();
    EXPECT_TRUE(sent.error.isEmpty()) << sent.error.toStdString();
    EXPECT_EQ(sent.sent, 60);
    EXPECT_EQ(serverCount(), QStringLiteral("60"));

    importWaiting(seconds(QStringLiteral("A"), 1000, 1));
    sent = send();
    EXPECT_EQ(sent.sent, 0);
    EXPECT_EQ(sent.waiting, 1);
    EXPECT_TRUE(sent.error.contains(QStringLiteral("statement_timeout")))
        << sent.error.toStdString();
}

// A table the server keeps locked: Отмена stops the send that waits for it, and its rows wait.
TEST_F(ServerSendTest, OtmenaStopsASendTheServerKeepsWaiting)
{
    makeDatabase();
    importWaiting(seconds(QStringLiteral("A"), 1, 30));
    TableLock lock(settings());
    QuietProgress progress;
    const WhenWaiting meanwhile(lock, [&] { progress.cancelled = true; });
    // Should Отмена not reach the server, the lock ends long after any time-out of the send.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] { lock.release(); });
    giveUp.start(30000);

    const ServerArchive::SendResult sent = send(progress);
    giveUp.stop();
    lock.release();
    EXPECT_TRUE(sent.cancelled);
    EXPECT_TRUE(sent.error.isEmpty()) << sent.error.toStdString();
    EXPECT_EQ(sent.sent, 0);
    EXPECT_EQ(sent.waiting, 30);
    EXPECT_EQ(serverCount(), QStringLiteral("0"));
}

} // namespace
