/*
 * Keeps per-day summaries of the server's registrations in three tables. summaryDays says which
 * days are built and for which zone, daySummary holds each day's figures per scale, operator and
 * pack, and daySamples holds the sample bytes of goods rows. Every statement goes through the
 * shared ServerSession with the job's Progress, by way of query(), exec() and copy(); each records
 * the server's text in m_fault for fault(). keepDay rebuilds one day in a transaction holding a
 * share lock on registrations, while beginSnapshot and endSnapshot bracket reads in one
 * repeatable-read transaction. The triggers from CreateStatements drop a day's summaryDays row
 * whenever registrations of that day change, so the day reads as not built until it is kept again.
 */
#include "archive/ServerSummary.h"

#include "archive/ArchiveTime.h"
#include "archive/ServerSend.h"
#include "archive/ServerSession.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <string>

namespace {

using GroupStatistics::Accumulator;

using namespace DaySummary;

// Ordered by time, scale and id, so DayBuilder gets a day's registrations in the same order on
// every build.
const std::string kDayRowsSql = std::string("SELECT ") + kDayColumns +
                                " FROM registrations WHERE ms >= $1 AND ms < $2 ORDER BY ms, "
                                "scalesCode, regId";

// The join on summaryDays returns only days built for the given zone; days kept for another zone
// read as absent.
constexpr const char* kKeptSql =
    "SELECT s.day, scalesCode, operatorCode, packCode, count, sumGr, underCount, overCount, "
    "workSeconds, firstStamp, lastStamp FROM daySummary s JOIN summaryDays d ON d.day = s.day "
    "WHERE s.day >= $1 AND s.day < $2 AND d.zone = $3";

// Read in the binary form (the day as text all the same): the samples travel as their bytes,
// half of what their hex text would be.
constexpr const char* kSamplesSql =
    "SELECT s.day::text, scalesCode, packCode, samples FROM daySamples s JOIN summaryDays d ON "
    "d.day = s.day WHERE s.day >= $1 AND s.day < $2 AND d.zone = $3";

// Points into the result's own memory and is valid only while the PGresult lives. The length,
// rather than a terminator, keeps binary values that contain zero bytes whole.
std::string_view value(const PGresult* result, int row, int column)
{
    return {PQgetvalue(result, row, column),
            static_cast<std::size_t>(PQgetlength(result, row, column))};
}

qint64 number(const PGresult* result, int row, int column)
{
    // Reads decimal text only. kSamplesSql casts the day to text so that this still works when the
    // result comes back in binary form. A NULL field comes back as an empty string and gives 0.
    return std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
}

std::optional<qint64> optionalNumber(const PGresult* result, int row, int column)
{
    if (PQgetisnull(result, row, column)) {
        return std::nullopt;
    }
    return number(result, row, column);
}

std::optional<std::string> optionalText(const PGresult* result, int row, int column)
{
    if (PQgetisnull(result, row, column)) {
        return std::nullopt;
    }
    // Copied, since the result is cleared once its reader returns.
    return std::string(value(result, row, column));
}

std::string dayBounds(qint64 day, bool end)
{
    // The first ms of the day, or with end the first ms of the next day. Day 2 gives 2 * kDayMs
    // and 3 * kDayMs, the half-open range the ms filters use.
    return std::to_string((day + (end ? 1 : 0)) * DaySummary::kDayMs);
}

// The rows of a day as COPY's text lines.
std::string copyLines(const std::vector<DaySummary::Row>& rows)
{
    // Fields follow daySummary's column order, tab-separated, with \N for NULL as COPY's text
    // format reads it. Three codes come first, then seven figures, of which only the two stamps
    // may be absent.
    std::string lines;
    const auto text = [&lines](const std::optional<std::string>& field) {
        if (!field) {
            lines += "\\N";
            return;
        }
        AppendCopyText(lines, reinterpret_cast<const unsigned char*>(field->data()),
                       static_cast<int>(field->size()));
    };
    const auto number = [&lines](std::optional<qint64> field) {
        lines += field ? std::to_string(*field) : std::string("\\N");
    };
    for (const DaySummary::Row& row : rows) {
        const Accumulator::Figures figures = row.figures.figures();
        number(row.day);
        lines += '\t';
        text(row.scalesCode);
        lines += '\t';
        text(row.operatorCode);
        lines += '\t';
        text(row.packCode);
        for (const std::optional<qint64> field :
             {std::optional<qint64>(figures.count), std::optional<qint64>(figures.sumGr),
              std::optional<qint64>(figures.under), std::optional<qint64>(figures.over),
              std::optional<qint64>(figures.workSeconds), figures.firstStampMs,
              figures.lastStampMs}) {
            lines += '\t';
            number(field);
        }
        lines += '\n';
    }
    return lines;
}

// The goods codes' samples of a day as COPY's text lines, the bytes in bytea's hex form.
std::string copySampleLines(const std::vector<DaySummary::Row>& rows)
{
    static constexpr char kHex[] = "0123456789abcdef";
    // Only goods rows have samples; their packCode is read without a null check, and the day is
    // written with no NULL case.
    std::string lines;
    for (const DaySummary::Row& row : rows) {
        if (!row.goodsRow()) {
            continue;
        }
        lines += std::to_string(row.day) + '\t';
        for (const std::string* field : {&row.scalesCode, &*row.packCode}) {
            AppendCopyText(lines, reinterpret_cast<const unsigned char*>(field->data()),
                           static_cast<int>(field->size()));
            lines += '\t';
        }
        // COPY's text format turns the doubled backslash into one, so the server reads \x followed
        // by hex digits, bytea's hex input. A byte 0xA5 is written as a5.
        lines += "\\\\x";
        for (const char byte : row.samples) {
            lines += kHex[static_cast<unsigned char>(byte) >> 4];
            lines += kHex[static_cast<unsigned char>(byte) & 0x0F];
        }
        lines += '\n';
    }
    return lines;
}

PGresult* copyIn(PGconn* pg, const char* sql, const std::string& lines)
{
    // Any start result other than COPY_IN, such as an error, is handed back as it is.
    PGresult* started = PQexec(pg, sql);
    if (PQresultStatus(started) != PGRES_COPY_IN) {
        return started;
    }
    PQclear(started);
    // Empty text sends nothing, and the copy ends at once with no rows. A failed send ends it with
    // an error message, so the server aborts the COPY and the result below is the failure.
    const bool sent =
        lines.empty() || PQputCopyData(pg, lines.data(), static_cast<int>(lines.size())) == 1;
    PQputCopyEnd(pg, sent ? nullptr : "not sent whole");
    PGresult* result = PQgetResult(pg);
    // The remaining results are drained so the connection is free for the next statement.
    while (PGresult* rest = PQgetResult(pg)) {
        PQclear(rest);
    }
    return result;
}

} // namespace

ServerSummary::ServerSummary(ServerSession& session, const QString& server,
                             const Progress* progress)
    : m_session(session), m_server(server), m_progress(progress)
{
    // to_regclass gives null for a missing table, and coalesce turns the missing privilege into
    // false. The names are lowercase because unquoted CREATE statements fold them that way.
    const auto may = [](const char* table, const char* privilege) {
        return std::string("coalesce(has_table_privilege(to_regclass('") + table + "'), '" +
               privilege + "'), false)";
    };
    std::string readable;
    std::string writable;
    for (const char* table : {"summarydays", "daysummary", "daysamples"}) {
        readable += (readable.empty() ? "" : " AND ") + may(table, "SELECT");
        for (const char* privilege : {"INSERT", "UPDATE", "DELETE"}) {
            writable += " AND " + may(table, privilege);
        }
    }
    // The first column asks for SELECT on all three tables. The second asks for that and for
    // INSERT, UPDATE and DELETE on each. A failed query never runs the callback, so both flags
    // stay as they were.
    query(("SELECT " + readable + ", " + readable + writable).c_str(), {}, true,
          [this](PGresult* result) {
              m_readable = PQntuples(result) == 1 && PQgetvalue(result, 0, 0)[0] == 't';
              m_writable = PQntuples(result) == 1 && PQgetvalue(result, 0, 1)[0] == 't';
          });
}

std::vector<std::string> ServerSummary::CreateStatements(const std::string& schema)
{
    // The trigger function maps ms to a day by floor division, so -1 ms falls on day -1, not 0,
    // and registrations at kNoTime are skipped. An insert only forgets the day, leaving its old
    // rows for keepDay to replace; a delete also removes summary and sample rows of every day no
    // longer listed.
    return {
        "CREATE TABLE IF NOT EXISTS summaryDays (day BIGINT PRIMARY KEY, zone TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS daySummary (day BIGINT NOT NULL, scalesCode TEXT COLLATE "
        "\"C\" NOT NULL, operatorCode TEXT COLLATE \"C\", packCode TEXT COLLATE \"C\", count "
        "BIGINT NOT NULL, sumGr BIGINT NOT NULL, underCount BIGINT NOT NULL, overCount BIGINT NOT "
        "NULL, workSeconds BIGINT NOT NULL, firstStamp BIGINT, lastStamp BIGINT)",
        "CREATE INDEX IF NOT EXISTS daySummaryByDay ON daySummary (day)",
        "CREATE TABLE IF NOT EXISTS daySamples (day BIGINT NOT NULL, scalesCode TEXT COLLATE "
        "\"C\" NOT NULL, packCode TEXT COLLATE \"C\" NOT NULL, samples BYTEA NOT NULL)",
        "CREATE INDEX IF NOT EXISTS daySamplesByDay ON daySamples (day)",
        // Runs with its owner's rights, so that a user who may only add registrations still
        // forgets their days; its tables are found in the archive's schema alone.
        "CREATE OR REPLACE FUNCTION forgetSummaryDays() RETURNS trigger LANGUAGE plpgsql SECURITY "
        "DEFINER "
        "SET search_path = " +
            schema +
            ", pg_temp AS $$ BEGIN "
            "DELETE FROM summaryDays WHERE day IN (SELECT DISTINCT CASE WHEN ms >= 0 THEN ms / "
            "86400000 ELSE -((-ms + 86399999) / 86400000) END FROM changed WHERE ms > " +
            std::to_string(ArchiveTime::kNoTime) +
            "); IF TG_OP = 'DELETE' THEN DELETE FROM daySummary WHERE day NOT IN (SELECT day "
            "FROM summaryDays); DELETE FROM daySamples WHERE day NOT IN (SELECT day FROM "
            "summaryDays); END IF; RETURN NULL; END $$",
        // An archive of an earlier build has them already.
        "DROP TRIGGER IF EXISTS summaryDaysAdded ON registrations",
        "DROP TRIGGER IF EXISTS summaryDaysRemoved ON registrations",
        "CREATE TRIGGER summaryDaysAdded AFTER INSERT ON registrations REFERENCING NEW TABLE AS "
        "changed FOR EACH STATEMENT EXECUTE FUNCTION forgetSummaryDays()",
        "CREATE TRIGGER summaryDaysRemoved AFTER DELETE ON registrations REFERENCING OLD TABLE "
        "AS changed FOR EACH STATEMENT EXECUTE FUNCTION forgetSummaryDays()",
    };
}

bool ServerSummary::builtDays(qint64 fromDay, qint64 toDay, const QByteArray& zone,
                              std::unordered_set<qint64>* days)
{
    // Without read rights this succeeds and adds nothing, so every day counts as not built.
    return !m_readable ||
           query("SELECT day FROM summaryDays WHERE day >= $1 AND day < $2 AND zone = $3",
                 {std::to_string(fromDay), std::to_string(toDay), zone.toStdString()}, true,
                 [days](PGresult* result) {
                     for (int row = 0; row < PQntuples(result); ++row) {
                         days->insert(number(result, row, 0));
                     }
                 });
}

bool ServerSummary::hasRegistrations(qint64 day, bool* has)
{
    // *has is set only when the query succeeds.
    return query("SELECT 1 FROM registrations WHERE ms >= $1 AND ms < $2 LIMIT 1",
                 {dayBounds(day, false), dayBounds(day, true)}, true,
                 [has](PGresult* result) { *has = PQntuples(result) > 0; });
}

bool ServerSummary::keepDay(qint64 day, const QByteArray& zone)
{
    // SHARE mode lets reports read and keeps sends waiting until the day is kept.
    std::vector<DaySummary::Row> rows;
    // The steps run in order in one transaction, and the chain stops at the first failure. The day
    // is listed in summaryDays, or its zone updated, only after its summary and samples are in.
    // Because buildDay reads under the share lock, no insert can change the day between reading
    // and writing.
    const bool kept =
        exec("BEGIN") && exec("LOCK TABLE registrations IN SHARE MODE") && buildDay(day, &rows) &&
        query("DELETE FROM daySummary WHERE day = $1", {std::to_string(day)}, false) &&
        query("DELETE FROM daySamples WHERE day = $1", {std::to_string(day)}, false) &&
        copy("COPY daySummary FROM STDIN", copyLines(rows)) &&
        copy("COPY daySamples FROM STDIN", copySampleLines(rows)) &&
        query("INSERT INTO summaryDays (day, zone) VALUES ($1, $2) ON CONFLICT (day) DO UPDATE "
              "SET zone = EXCLUDED.zone",
              {std::to_string(day), zone.toStdString()}, false) &&
        exec("COMMIT");
    if (!kept) {
        // No Progress is passed, so the rollback runs even after the user stopped the job; its
        // result is cleared unread.
        PQclear(m_session.run("ROLLBACK"));
    }
    return kept;
}

bool ServerSummary::beginSnapshot()
{
    // Every read in the transaction sees the state as of its first statement, so builtDays and
    // readKept agree even while another console keeps a day.
    return exec("BEGIN ISOLATION LEVEL REPEATABLE READ");
}

bool ServerSummary::buildDay(qint64 day, std::vector<DaySummary::Row>* rows)
{
    return query(kDayRowsSql.c_str(), {dayBounds(day, false), dayBounds(day, true)}, true,
                 [day, rows](PGresult* result) {
                     DaySummary::DayBuilder builder(day, rows);
                     ArchiveTime time;
                     for (int row = 0; row < PQntuples(result); ++row) {
                         // The unit's own text where kept, else the one its time gives back.
                         const std::string_view date = PQgetisnull(result, row, RawDate)
                                                           ? time.text(number(result, row, Ms))
                                                           : value(result, row, RawDate);
                         // The weight columns are narrowed to 32 bits for the builder.
                         builder.add(value(result, row, ScalesCode),
                                     value(result, row, OperatorCode), value(result, row, PackCode),
                                     value(result, row, PackName),
                                     static_cast<qint32>(number(result, row, WeightGr)),
                                     static_cast<qint32>(number(result, row, MinGr)),
                                     static_cast<qint32>(number(result, row, MaxGr)), date);
                     }
                 });
}

bool ServerSummary::readKept(qint64 fromDay, qint64 toDay, const QByteArray& zone, bool samples,
                             std::vector<DaySummary::Row>* rows)
{
    const std::vector<std::string> values = {std::to_string(fromDay), std::to_string(toDay),
                                             zone.toStdString()};
    const auto readSamples = [&] {
        // SampleSlots is made from *rows, so it needs the kept query to have filled them first;
        // the && below keeps that order.
        DaySummary::SampleSlots samplesOf(*rows);
        return query(
            kSamplesSql, values, true,
            [&samplesOf](PGresult* result) {
                for (int index = 0; index < PQntuples(result); ++index) {
                    samplesOf.set(number(result, index, 0), value(result, index, 1),
                                  value(result, index, 2), std::string(value(result, index, 3)));
                }
            },
            true);
    };
    // Without read rights this reports success with no rows.
    return !m_readable ||
           (query(kKeptSql, values, true,
                  [rows](PGresult* result) {
                      for (int index = 0; index < PQntuples(result); ++index) {
                          DaySummary::Row row;
                          row.day = number(result, index, 0);
                          row.scalesCode = value(result, index, 1);
                          row.operatorCode = optionalText(result, index, 2);
                          row.packCode = optionalText(result, index, 3);
                          row.figures = Accumulator(Accumulator::Figures{
                              number(result, index, 4), number(result, index, 5),
                              number(result, index, 6), number(result, index, 7),
                              number(result, index, 8), optionalNumber(result, index, 9),
                              optionalNumber(result, index, 10)});
                          rows->push_back(std::move(row));
                      }
                  }) &&
            (!samples || readSamples()));
}

bool ServerSummary::endSnapshot(bool commit)
{
    // On rollback the result is ignored and true is returned; with no Progress given, the rollback
    // also runs after a stop.
    return commit ? exec("COMMIT") : (PQclear(m_session.run("ROLLBACK")), true);
}

QString ServerSummary::fault()
{
    // A job the user stopped gets an empty text rather than an error.
    if (m_session.stopped()) {
        return QString();
    }
    return QStringLiteral("Ошибка сервера архива %1: итоги архива по дням не прочитаны. Проверьте, "
                          "что сервер запущен и у пользователя есть права на эту базу данных.")
               .arg(m_server) +
           (m_fault.isEmpty()
                ? QString()
                : QStringLiteral("\r\n\r\nСведения для службы поддержки: ") + m_fault);
}

bool ServerSummary::copy(const char* sql, const std::string& lines)
{
    const PgResult copied(
        m_session.run([&](PGconn* pg) { return copyIn(pg, sql, lines); }, m_progress), &PQclear);
    // Checked on the COPY's final result, so a refused start and an aborted send both end up in
    // m_fault.
    if (!Succeeded(copied)) {
        m_fault = m_session.serverText(copied.get());
    }
    return Succeeded(copied);
}

bool ServerSummary::exec(const char* sql)
{
    return query(sql, {}, false);
}

bool ServerSummary::query(const char* sql, const std::vector<std::string>& values, bool rows,
                          std::function<void(pg_result*)> read, bool binary)
{
    // The pointers stay valid while values lives. With no types or formats given, every parameter
    // goes as text and the server infers its type.
    std::vector<const char*> pointers;
    for (const std::string& text : values) {
        pointers.push_back(text.c_str());
    }
    const PgResult result(m_session.run(
                              [&](PGconn* pg) {
                                  return PQexecParams(pg, sql, static_cast<int>(pointers.size()),
                                                      nullptr, pointers.data(), nullptr, nullptr,
                                                      binary ? 1 : 0);
                              },
                              m_progress),
                          &PQclear);
    // The status must also match the kind asked for. A command where rows were expected, or the
    // reverse, counts as failure, and serverText then falls back to the connection's last message.
    const bool ok = Succeeded(result) &&
                    PQresultStatus(result.get()) == (rows ? PGRES_TUPLES_OK : PGRES_COMMAND_OK);
    if (!ok) {
        m_fault = m_session.serverText(result.get());
        return false;
    }
    if (read) {
        // read sees the result before it is cleared on return, so it must copy anything it keeps.
        read(result.get());
    }
    return true;
}
