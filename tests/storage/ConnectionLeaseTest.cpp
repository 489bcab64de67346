#include "TempDatabase.h"
#include "storage/Connection.h"

#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>

#include <gtest/gtest.h>

namespace {

// Qt opens the connection without SQLite's own locking, so while its handle does work on
// another thread (a commit of a million rows) nothing else may touch it; the window meanwhile
// answers events that read the same connection (a grid fetching rows to paint). Whatever such
// an event asks of the connection waits until the handle is back.
TEST(ConnectionLeaseTest, UsesOfTheConnectionWaitWhileItsHandleIsAside)
{
    TempDatabase database;
    Connection& connection = database.connection();
    std::atomic<bool> aside = false;
    bool leaseWhileAside = true;
    bool statementWhileAside = true;
    int rowsSeen = -1;
    // Events of the loop that runs while the work is aside, as a repaint would come.
    QTimer::singleShot(10, [&] {
        // Taking the lease is what waits; the handle itself is not used here.
        const bool leased = static_cast<bool>(connection.lease());
        leaseWhileAside = !leased || aside;
        QSqlQuery query(connection.database());
        statementWhileAside = aside;
        if (query.exec(QStringLiteral("SELECT count(*) FROM reportTable")) && query.next()) {
            rowsSeen = query.value(0).toInt();
        }
    });

    Connection::Lease lease = connection.lease();
    ASSERT_TRUE(lease);
    const bool committed = lease.aside([&] {
        aside = true;
        sqlite3_exec(lease.get(), "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(lease.get(), "INSERT INTO reportTable (regId, weightGr) VALUES (1, 1)",
                     nullptr, nullptr, nullptr);
        // Long enough for the event to come in the meantime.
        QThread::msleep(200);
        const bool done =
            sqlite3_exec(lease.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        aside = false;
        return done;
    });

    EXPECT_TRUE(committed);
    EXPECT_FALSE(leaseWhileAside);
    EXPECT_FALSE(statementWhileAside);
    EXPECT_EQ(rowsSeen, 1); // the committed row, never a half-done state
}

} // namespace
