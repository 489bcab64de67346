#pragma once

#include "archive/ArchiveLoad.h"
#include "archive/ArchiveSettings.h"
#include "archive/DaySummary.h"
#include "archive/ServerSend.h"
#include "archive/ServerSession.h"
#include "storage/Outcome.h"

#include <QString>

#include <functional>
#include <string>

class Connection;
class Progress;
struct pg_conn;

// The archive on a plant's PostgreSQL server, shared by several consoles: the same table as
// the embedded archive, made on first use. Registrations reach it from the embedded file's
// waiting rows (ServerSend). Whatever stops a send leaves the rest waiting.
class ServerArchive {
public:
    explicit ServerArchive(const ArchiveSettings& settings);
    ~ServerArchive();
    ServerArchive(const ServerArchive&) = delete;
    ServerArchive& operator=(const ServerArchive&) = delete;

    // A password typed for this run (empty: the user's ~/.pgpass, or none). Never stored.
    static void setSessionPassword(const QString& password);

    // Connects and makes the schema when missing; a server table of the same name that is
    // not this program's archive is left alone and reported. False with an empty `error` when
    // `progress` says the job was stopped meanwhile.
    bool open(QString* error, const Progress* progress = nullptr);

    using SendResult = ServerSend::Result;
    // Sends the rows waiting in the archive file (checked by ArchiveFile::Ensure).
    SendResult sendWaiting(const QString& archivePath, Progress& progress,
                           const ServerSend::Limits& limits = {});

    // Fills reportTable with the registrations of a query.
    ArchiveLoadResult load(Connection& connection, const ArchiveQuery& query, Progress& progress);

    // Hands `row` at most `limit` registrations of a unit from `fromMs` up to `toMs`, in time
    // order, from the `offset`th on: a page of the list of a long period.
    bool readUnitDay(const std::string& unit, qint64 fromMs, qint64 toMs, qint64 offset, int limit,
                     const std::function<void(const RawRegistration&)>& row, QString* error);

    bool stats(qint64* rows, qint64* bytes, QString* error);
    // Removes the registrations before `ms`, those without a time only when `undated`; how
    // many in `removed`.
    bool removeBefore(qint64 ms, bool undated, qint64* removed, QString* error);

    // `work` on the server's day summaries (DaySummary), its statements stopped with `progress`.
    Outcome withSummaries(Progress& progress,
                          const std::function<Outcome(DaySummary::Store&)>& work);

    // Rows a batch of the send holds.
    static constexpr int kBatchRows = ServerSend::Limits().batchRows;

private:
    QString fault(const QString& what) const;
    // Why a load's statement failed; a lock held too long by another connection said so.
    QString readFault(const struct pg_result* result) const;
    bool exec(const char* sql, QString* error, const Progress* progress = nullptr);
    bool makeSummaryTables(QString* error, const Progress* progress);

    ArchiveSettings m_settings;
    ServerSession m_session; // every call of open, load and stats away from the window
    pg_conn* m_pg = nullptr; // the session's, for COPY and cursors
};
