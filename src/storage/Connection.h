#pragma once

#include "storage/Aside.h"

#include <QSqlDatabase>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <type_traits>

struct sqlite3;

// The program's single database connection, owned for the whole run by the main window (or by
// a program without one).
// Settings: synchronous NORMAL, locking mode NORMAL, journal mode DELETE. SQLite compares
// texts by character code (BINARY collation), which is the ordinal comparison the lists need.
class QSqlError;

class Connection {
public:
    static constexpr const char* kFileName = "Kvarnel.db";
    // A locked file is reported after a second instead of hanging the start.
    static constexpr const char* kConnectOptions = "QSQLITE_BUSY_TIMEOUT=1000";

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens folder + "Kvarnel.db" with the settings above and compacts it ("VACUUM"), once
    // SQLite's quick check has found nothing wrong (a damaged file is not opened). On failure the
    // connection stays closed and error says why (DatabaseErrors). A failing compaction is no
    // failure: the connection stays open and `vacuumError` says why.
    bool open(const QString& folder, QString* error, QString* vacuumError = nullptr);
    // Opens the file for reading only from the next open() on, and skips the compaction: for
    // a folder another console holds. Every write then fails with the database's own error.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // Opens the file for reading only, waiting up to `busyTimeoutMs` for another program's
    // transaction, without the page check and the compaction, which guard writes: for a
    // program without a window that only reads its settings while the console works.
    bool openToRead(const QString& folder, int busyTimeoutMs, QString* error);
    void close();
    bool isOpen() const;

    // Qt's connection, for statements through QSqlQuery. Waits while the handle is lent aside.
    QSqlDatabase database() const;

    // SQLite's own handle, lent for one scope to the bulk work that goes through the C API
    // (import, reports, exports). The connection is Qt's, which opens it without SQLite's own
    // locking: only one thread may use it at a time. So the handle goes to another thread only
    // through aside(), and while it is there every other use of the connection (a lease, a
    // statement through Qt) waits until it is back, whatever the window does meanwhile.
    class Lease {
    public:
        // Null when the connection is not open.
        sqlite3* get() const { return m_handle; }
        explicit operator bool() const { return m_handle != nullptr; }

        // The handle's last fault in the user's words, naming the connection's file.
        QString describeError() const { return m_connection.describeHandleError(m_handle); }

        // Runs `work` with the handle on a thread of its own while this thread keeps answering
        // (Aside): for one long call (a commit of a million rows) the window must not freeze in.
        template <typename Work> std::invoke_result_t<Work> aside(Work work)
        {
            if (!canLendAside()) {
                return work();
            }
            m_connection.lend();
            return RunAside([this, &work] {
                // Given back by the thread that had it: this one may be waiting in a lease.
                const HandBack handBack(m_connection);
                return work();
            });
        }

    private:
        friend class Connection;
        Lease(const Connection& connection, sqlite3* handle)
            : m_connection(connection), m_handle(handle)
        {
        }

        const Connection& m_connection;
        sqlite3* m_handle;
    };
    Lease lease() const;

    // The database file's full path.
    QString filePath() const { return m_filePath; }

    // A database fault in the user's words, naming this connection's file (DatabaseErrors).
    QString describe(const QSqlError& error) const;

    // Runs one statement without outside values; false with the error text on failure.
    bool exec(const QString& sql, QString* error = nullptr);

    // Runs a counting query that reads its column "cnt"; -1 when it fails.
    qint64 count(const QString& sql, QString* error = nullptr);

private:
    class HandBack {
    public:
        explicit HandBack(const Connection& connection) : m_connection(connection) {}
        ~HandBack() { m_connection.giveBack(); }
        HandBack(const HandBack&) = delete;
        HandBack& operator=(const HandBack&) = delete;

    private:
        const Connection& m_connection;
    };

    // Whether this SQLite may be used from another thread at all (built thread-safe).
    static bool canLendAside();
    void lend() const;
    void giveBack() const;
    // Returns once the handle is not lent aside.
    void waitForHandle() const;
    QString describeHandleError(sqlite3* handle) const;

    QString m_name;
    QString m_filePath;
    bool m_open = false;
    bool m_readOnly = false;
    mutable std::mutex m_lendingMutex;
    mutable std::condition_variable m_returned;
    mutable bool m_lent = false;
};
