/*
 * Starts a private PostgreSQL server through the PostgresServer helper and creates a database in
 * it. It writes a row with Cyrillic text over a Qt QPSQL connection, stops the server and checks
 * that the open session and a fresh connection both fail. It then starts the server again and
 * reads the same row through Qt and through the helper's psql call. The test is skipped when the
 * driver is missing or the server cannot be started. PgConnection gives each phase its own named
 * Qt connection, dropped when its scope ends.
 */
#include "PostgresServer.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// A QPSQL connection of its own to `database` on `server`; removed by the destructor.
class PgConnection {
public:
    // Only configures the connection; open() is a separate step so a test can check a refused
    // open.
    PgConnection(const PostgresServer& server, const QString& database, const QString& name)
        : m_name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        // A host name that starts with '/' is the folder of the server's socket.
        db.setHostName(server.socketFolder());
        db.setPort(server.port());
        db.setUserName(server.user());
        db.setDatabaseName(database);
    }
    // The connection is closed before it is removed; database(name, false) only looks it up and
    // does not reopen it.
    ~PgConnection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    bool open() { return db().open(); }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    QString error() const { return db().lastError().text(); }

private:
    QString m_name;
};

// Skipping rather than failing keeps the suite usable on machines without the driver or the server
// binaries.
TEST(PostgresServerTest, RowsOutliveARestartAndNothingListensOnTcp)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        GTEST_SKIP() << "Qt's QPSQL driver is not installed (libqt6sql6-psql)";
    }
    PostgresServer server;
    QString why;
    if (!server.start(&why)) {
        GTEST_SKIP() << why.toStdString();
    }
    QString error;
    ASSERT_TRUE(server.createDatabase(QStringLiteral("archive"), &error)) << error.toStdString();
    // The cluster speaks UTF-8 and listens on its socket only.
    EXPECT_EQ(server.psql(QStringLiteral("archive"),
                          QStringLiteral("SELECT pg_encoding_to_char(encoding) FROM pg_database "
                                         "WHERE datname = 'archive'"),
                          &error),
              QStringLiteral("UTF8"))
        << error.toStdString();
    // An empty listen_addresses means the server accepts no TCP connections, only its socket. The
    // error must stay empty so that an empty answer here means the value and not a failure.
    EXPECT_EQ(
        server.psql(QStringLiteral("archive"), QStringLiteral("SHOW listen_addresses"), &error),
        QString());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    {
        PgConnection first(server, QStringLiteral("archive"), QStringLiteral("pg-first"));
        ASSERT_TRUE(first.open()) << first.error().toStdString();
        QSqlQuery query(first.db());
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE goods (id integer PRIMARY KEY, "
                                              "name text NOT NULL)")))
            << query.lastError().text().toStdString();
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO goods VALUES (?, ?)")));
        query.addBindValue(7);
        // Non-ASCII text checks that it survives the round trip through the UTF-8 cluster
        // unchanged.
        query.addBindValue(QStringLiteral("Сахар-песок 1 кг"));
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT name FROM goods WHERE id = 7")));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), QStringLiteral("Сахар-песок 1 кг"));

        // Stopping ends the open session too.
        ASSERT_TRUE(server.stop());
        EXPECT_FALSE(server.isRunning());
        // The query object still points at the stopped server, so a new statement must fail rather
        // than hang or succeed.
        EXPECT_FALSE(query.exec(QStringLiteral("SELECT 1")));
    }
    {
        // While the server is down a new connection is refused and reports an error text.
        PgConnection refused(server, QStringLiteral("archive"), QStringLiteral("pg-refused"));
        EXPECT_FALSE(refused.open());
        EXPECT_FALSE(refused.error().isEmpty());
    }
    // startAgain reuses the data written before the stop, which is what the reads below depend on.
    ASSERT_TRUE(server.startAgain(&why)) << why.toStdString();
    PgConnection again(server, QStringLiteral("archive"), QStringLiteral("pg-again"));
    ASSERT_TRUE(again.open()) << again.error().toStdString();
    QSqlQuery query(again.db());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT id, name FROM goods")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 7);
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("Сахар-песок 1 кг"));
    EXPECT_FALSE(query.next());
    // psql returns the columns of a row joined by a bar, here 7 and the name.
    EXPECT_EQ(server.psql(QStringLiteral("archive"), QStringLiteral("SELECT id, name FROM goods"),
                          &error),
              QStringLiteral("7|Сахар-песок 1 кг"));

    // A failing statement is an error, not an empty answer.
    error.clear();
    // An empty string alone cannot tell failure from no rows; the error text naming the table is
    // what separates them.
    EXPECT_EQ(
        server.psql(QStringLiteral("archive"), QStringLiteral("SELECT * FROM nowhere"), &error),
        QString());
    EXPECT_TRUE(error.contains(QStringLiteral("nowhere"))) << error.toStdString();
}

} // namespace
