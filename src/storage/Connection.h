#pragma once

#include <QSqlDatabase>
#include <QString>

struct sqlite3;

// The program's single database connection, owned by the main window for the whole run.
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

    // Opens folder + "Kvarnel.db" with the settings above and compacts it ("VACUUM").
    // On failure the connection stays closed and error says why (DatabaseErrors). A failing
    // compaction is no failure: the connection stays open and `vacuumError` says why.
    bool open(const QString& folder, QString* error, QString* vacuumError = nullptr);
    void close();
    bool isOpen() const;

    QSqlDatabase database() const;

    // SQLite's own handle of this connection, for the bulk work that goes through the C
    // API (import, reports, exports); null when the connection is not open.
    sqlite3* sqliteHandle() const;

    // The database file's full path.
    QString filePath() const { return m_filePath; }

    // A database fault in the user's words, naming this connection's file (DatabaseErrors).
    QString describe(const QSqlError& error) const;
    // The same for the last result of a call through sqliteHandle().
    QString describeHandleError() const;

    // Runs one statement without outside values; false with the error text on failure.
    bool exec(const QString& sql, QString* error = nullptr);

    // Runs a counting query that reads its column "cnt"; -1 when it fails.
    qint64 count(const QString& sql, QString* error = nullptr);

private:
    QString m_name;
    QString m_filePath;
    bool m_open = false;
};
