#pragma once

#include "archive/ArchiveLoad.h"
#include "archive/ArchiveSettings.h"
#include "storage/Outcome.h"

#include <QString>

#include <string>

class Connection;
class Progress;
struct pg_conn;

// The archive on a plant's PostgreSQL server, shared by several consoles: the same table as
// the embedded archive, made on first use. Registrations reach it from the embedded file's
// waiting rows, a batch at a time: each batch copied into the table, or where some of it is
// there already, into a session table and merged with "ON CONFLICT DO NOTHING", so that
// consoles sending the same weighings at once keep one copy; then removed from the file. Whatever
// stops a send leaves the rest waiting.
class ServerArchive {
public:
    explicit ServerArchive(const ArchiveSettings& settings);
    ~ServerArchive();
    ServerArchive(const ServerArchive&) = delete;
    ServerArchive& operator=(const ServerArchive&) = delete;

    // A password typed for this run (empty: the user's ~/.pgpass, or none). Never stored.
    static void setSessionPassword(const QString& password);

    // Connects and makes the schema when missing; a server table of the same name that is
    // not this program's archive is left alone and reported.
    bool open(QString* error);

    // error: why some are still waiting (not a stop by the user).
    struct SendResult : Outcome {
        qint64 sent = 0;    // rows taken off the waiting list
        qint64 waiting = 0; // rows still waiting afterwards
    };
    // Sends the rows waiting in the archive file (checked by ArchiveFile::Ensure).
    SendResult sendWaiting(const QString& archivePath, Progress& progress);

    // Fills reportTable with the registrations of a query.
    ArchiveLoadResult load(Connection& connection, const ArchiveQuery& query, Progress& progress);

    bool stats(qint64* rows, qint64* bytes, QString* error);
    // Removes the registrations before `ms`, those without a time only when `undated`; how
    // many in `removed`.
    bool removeBefore(qint64 ms, bool undated, qint64* removed, QString* error);

    // Rows a batch of the send holds.
    static constexpr int kBatchRows = 100000;

private:
    QString fault(const QString& what) const;
    bool exec(const char* sql, QString* error);
    bool copy(const char* sql, const std::string& rows);
    bool sendBatch(const std::string& rows, bool* direct);

    ArchiveSettings m_settings;
    QString m_connectionName;
    pg_conn* m_pg = nullptr; // the Qt connection's own, for COPY and cursors
};
