#pragma once

#include "archive/DaySummary.h"

#include <functional>
#include <string>
#include <vector>

class Progress;
class ServerSession;
struct pg_result;

// The day summaries of the server's archive, in tables beside its registrations, shared by
// every console that reports from it. A day is built under a lock that keeps sends out of
// the registrations meanwhile; the server's triggers forget the days a statement adds
// registrations to or removes them from, in its own transaction.
class ServerSummary : public DaySummary::Store {
public:
    // The tables, and the triggers that forget the days whatever adds registrations to or
    // removes them from (this program's sends and removals, an older console's, a script's),
    // made by the owner of the registrations in `schema` (quoted) where the owner may: without
    // them every report builds its days afresh.
    static std::vector<std::string> CreateStatements(const std::string& schema);
    // Whether the server has the tables: the statement's one value is 't'.
    static constexpr const char* kTablesSql =
        "SELECT to_regclass('summarydays') IS NOT NULL AND to_regclass('daysummary') IS NOT NULL "
        "AND to_regclass('daysamples') IS NOT NULL";

    // `server` names it in the faults; statements are stopped with `progress`.
    ServerSummary(ServerSession& session, const QString& server, const Progress* progress);

    bool writable() override { return m_writable; }
    bool builtDays(qint64 fromDay, qint64 toDay, const QByteArray& zone,
                   std::unordered_set<qint64>* days) override;
    bool hasRegistrations(qint64 day, bool* has) override;
    bool keepDay(qint64 day, const QByteArray& zone) override;
    bool beginSnapshot() override;
    bool buildDay(qint64 day, std::vector<DaySummary::Row>* rows) override;
    bool readKept(qint64 fromDay, qint64 toDay, const QByteArray& zone, bool samples,
                  std::vector<DaySummary::Row>* rows) override;
    bool endSnapshot(bool commit) override;
    QString fault() override;

private:
    bool exec(const char* sql);
    // COPY … FROM STDIN of the lines.
    bool copy(const char* sql, const std::string& lines);
    // `binary`: the rows in the binary form.
    bool query(const char* sql, const std::vector<std::string>& values, bool rows,
               std::function<void(pg_result*)> read = {}, bool binary = false);

    ServerSession& m_session;
    QString m_server;
    const Progress* m_progress;
    bool m_readable = false; // the tables are there and this user may read them
    bool m_writable = false; // and keep days in them
    QString m_fault;
};
