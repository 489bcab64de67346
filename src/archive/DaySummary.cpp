#include "archive/DaySummary.h"

#include "archive/ArchiveTime.h"
#include "storage/DatabaseErrors.h"
#include "storage/Progress.h"
#include "storage/SqliteStatement.h"
#include "text/TimeStamps.h"

#include <QTimeZone>

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

namespace {

using GroupStatistics::Accumulator;

constexpr const char* kDayRowsSql =
    "SELECT rawDate, ms, scalesCode, operatorCode, packCode, weightGr, minGr, maxGr "
    "FROM registrations WHERE ms >= ?1 AND ms < ?2 ORDER BY ms, scalesCode, regId";
enum DayColumn { RawDate, Ms, ScalesCode, OperatorCode, PackCode, WeightGr, MinGr, MaxGr };

constexpr const char* kStoredSql =
    "SELECT s.day, scalesCode, operatorCode, packCode, count, sumGr, under, over, workSeconds, "
    "firstStamp, lastStamp FROM daySummary s JOIN summaryDays d ON d.day = s.day "
    "WHERE s.day >= ?1 AND s.day < ?2 AND d.zone = ?3";

constexpr const char* kInsertSql =
    "INSERT INTO daySummary (day, scalesCode, operatorCode, packCode, count, sumGr, under, over, "
    "workSeconds, firstStamp, lastStamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

QByteArray zone()
{
    return QTimeZone::systemTimeZoneId();
}

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool bindText(sqlite3_stmt* statement, int index, const std::optional<std::string>& text)
{
    return text ? sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                                    SQLITE_STATIC) == SQLITE_OK
                : sqlite3_bind_null(statement, index) == SQLITE_OK;
}

std::optional<std::string> optionalText(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return std::string(ColumnText(statement, column));
}

std::optional<qint64> optionalNumber(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_int64(statement, column);
}

// The three groups a registration of a day belongs to, found by their codes.
class DayGroups {
public:
    DayGroups(qint64 day, std::vector<DaySummary::Row>* rows) : m_day(day), m_rows(rows) {}

    Accumulator& group(std::string_view unit, const std::string_view* operatorCode,
                       const std::string_view* packCode)
    {
        m_key.clear();
        for (const std::string_view* part :
             std::initializer_list<const std::string_view*>{&unit, operatorCode, packCode}) {
            const std::uint32_t length =
                part != nullptr ? static_cast<std::uint32_t>(part->size()) : UINT32_MAX;
            m_key.append(reinterpret_cast<const char*>(&length), sizeof length);
            if (part != nullptr) {
                m_key.append(*part);
            }
        }
        const auto [found, added] = m_index.try_emplace(m_key, m_rows->size());
        if (added) {
            DaySummary::Row row;
            row.day = m_day;
            row.scalesCode = unit;
            if (operatorCode != nullptr) {
                row.operatorCode = std::string(*operatorCode);
            }
            if (packCode != nullptr) {
                row.packCode = std::string(*packCode);
            }
            m_rows->push_back(std::move(row));
        }
        return (*m_rows)[found->second].figures;
    }

private:
    qint64 m_day;
    std::vector<DaySummary::Row>* m_rows;
    std::string m_key;
    std::unordered_map<std::string, std::size_t> m_index;
};

bool keep(sqlite3* db, qint64 day, const std::vector<DaySummary::Row>& rows,
          const QByteArray& zoneName)
{
    SqliteStatement clear(db, "DELETE FROM daySummary WHERE day = ?1");
    SqliteStatement insert(db, kInsertSql);
    SqliteStatement mark(db, "INSERT OR REPLACE INTO summaryDays (day, zone) VALUES (?1, ?2)");
    if (!clear || !insert || !mark) {
        return false;
    }
    sqlite3_bind_int64(clear.get(), 1, day);
    if (sqlite3_step(clear.get()) != SQLITE_DONE) {
        return false;
    }
    sqlite3_stmt* statement = insert.get();
    for (const DaySummary::Row& row : rows) {
        const Accumulator::Figures figures = row.figures.figures();
        sqlite3_bind_int64(statement, 1, row.day);
        sqlite3_bind_text(statement, 2, row.scalesCode.data(),
                          static_cast<int>(row.scalesCode.size()), SQLITE_STATIC);
        bindText(statement, 3, row.operatorCode);
        bindText(statement, 4, row.packCode);
        const qint64 numbers[] = {figures.count, figures.sumGr, figures.under, figures.over,
                                  figures.workSeconds};
        for (int index = 0; index < 5; ++index) {
            sqlite3_bind_int64(statement, 5 + index, numbers[index]);
        }
        for (int index = 0; index < 2; ++index) {
            const std::optional<qint64> stamp =
                index == 0 ? figures.firstStampMs : figures.lastStampMs;
            if (stamp) {
                sqlite3_bind_int64(statement, 10 + index, *stamp);
            } else {
                sqlite3_bind_null(statement, 10 + index);
            }
        }
        const int status = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (status != SQLITE_DONE) {
            return false;
        }
    }
    sqlite3_bind_int64(mark.get(), 1, day);
    sqlite3_bind_text(mark.get(), 2, zoneName.constData(), static_cast<int>(zoneName.size()),
                      SQLITE_STATIC);
    return sqlite3_step(mark.get()) == SQLITE_DONE;
}

// The days of the range built in this zone; none when the tables are missing (a file this
// program could not add them to).
std::unordered_set<qint64> builtDays(sqlite3* db, qint64 fromDay, qint64 toDay,
                                     const QByteArray& zoneName)
{
    std::unordered_set<qint64> days;
    SqliteStatement select(db, "SELECT day FROM summaryDays WHERE day >= ?1 AND day < ?2 AND "
                               "zone = ?3");
    if (select) {
        sqlite3_bind_int64(select.get(), 1, fromDay);
        sqlite3_bind_int64(select.get(), 2, toDay);
        sqlite3_bind_text(select.get(), 3, zoneName.constData(), static_cast<int>(zoneName.size()),
                          SQLITE_STATIC);
        while (sqlite3_step(select.get()) == SQLITE_ROW) {
            days.insert(sqlite3_column_int64(select.get(), 0));
        }
    }
    return days;
}

// Whether the day has registrations; a fault reads as yes, so that building it reports it.
bool hasRegistrations(sqlite3* db, qint64 day)
{
    SqliteStatement probe(db, "SELECT 1 FROM registrations WHERE ms >= ?1 AND ms < ?2 LIMIT 1");
    if (!probe) {
        return true;
    }
    sqlite3_bind_int64(probe.get(), 1, day * DaySummary::kDayMs);
    sqlite3_bind_int64(probe.get(), 2, (day + 1) * DaySummary::kDayMs);
    return sqlite3_step(probe.get()) != SQLITE_DONE;
}

bool readStored(sqlite3* db, qint64 fromDay, qint64 toDay, const QByteArray& zoneName,
                std::vector<DaySummary::Row>* rows)
{
    SqliteStatement select(db, kStoredSql);
    if (!select) {
        // A file without the tables has nothing kept.
        return SingleInteger(db, "SELECT count(*) FROM sqlite_master WHERE name = 'summaryDays'") ==
               0;
    }
    sqlite3_stmt* statement = select.get();
    sqlite3_bind_int64(statement, 1, fromDay);
    sqlite3_bind_int64(statement, 2, toDay);
    sqlite3_bind_text(statement, 3, zoneName.constData(), static_cast<int>(zoneName.size()),
                      SQLITE_STATIC);
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        DaySummary::Row row;
        row.day = sqlite3_column_int64(statement, 0);
        row.scalesCode = ColumnText(statement, 1);
        row.operatorCode = optionalText(statement, 2);
        row.packCode = optionalText(statement, 3);
        row.figures = Accumulator(Accumulator::Figures{
            sqlite3_column_int64(statement, 4), sqlite3_column_int64(statement, 5),
            sqlite3_column_int64(statement, 6), sqlite3_column_int64(statement, 7),
            sqlite3_column_int64(statement, 8), optionalNumber(statement, 9),
            optionalNumber(statement, 10)});
        rows->push_back(std::move(row));
    }
    return status == SQLITE_DONE;
}

} // namespace

namespace DaySummary {

bool Build(sqlite3* db, qint64 day, std::vector<Row>* rows)
{
    const MappedReads mapped(db);
    SqliteStatement select(db, kDayRowsSql);
    if (!select) {
        return false;
    }
    sqlite3_stmt* statement = select.get();
    sqlite3_bind_int64(statement, 1, day * kDayMs);
    sqlite3_bind_int64(statement, 2, (day + 1) * kDayMs);
    DayGroups groups(day, rows);
    ArchiveTime time;
    TimeStamps::LocalClock clock;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        // The registration's time as the report list would show it, read as the reports do.
        const std::string_view date = sqlite3_column_type(statement, RawDate) == SQLITE_NULL
                                          ? time.text(sqlite3_column_int64(statement, Ms))
                                          : ColumnText(statement, RawDate);
        const std::optional<qint64> stamp = TimeStamps::TimeStamp(date, clock);
        const std::string_view unit = ColumnText(statement, ScalesCode);
        const std::string_view operatorCode = ColumnText(statement, OperatorCode);
        const std::string_view packCode = ColumnText(statement, PackCode);
        const qint32 weight = sqlite3_column_int(statement, WeightGr);
        const qint32 lower = sqlite3_column_int(statement, MinGr);
        const qint32 upper = sqlite3_column_int(statement, MaxGr);
        groups.group(unit, &operatorCode, &packCode).add(weight, lower, upper, stamp);
        groups.group(unit, nullptr, &packCode).add(weight, lower, upper, stamp);
        groups.group(unit, &operatorCode, nullptr).add(weight, lower, upper, stamp);
    }
    return status == SQLITE_DONE;
}

Outcome Read(sqlite3* db, const QString& path, qint64 fromMs, qint64 toMs, Progress& progress,
             std::vector<Row>* rows)
{
    Outcome outcome;
    const qint64 fromDay = dayOf(fromMs);
    const qint64 toDay = dayOf(toMs);
    if (toDay <= fromDay) {
        return outcome;
    }
    const QByteArray zoneName = zone();
    const auto fault = [&] {
        outcome.error = DatabaseErrors::describe(db, path);
        exec(db, "ROLLBACK");
        progress.EndProgress();
        return outcome;
    };
    progress.BeginProgress(static_cast<int>(qMin<qint64>(toDay - fromDay, INT_MAX)),
                           QStringLiteral("Подсчет итогов архива по дням..."));
    // Days are built and kept one transaction each, so that a collector writing meanwhile
    // waits for one day at most.
    if (sqlite3_db_readonly(db, "main") == 0) {
        const std::unordered_set<qint64> built = builtDays(db, fromDay, toDay, zoneName);
        for (qint64 day = fromDay; day < toDay; ++day) {
            if (!built.contains(day) && hasRegistrations(db, day)) {
                std::vector<Row> dayRows;
                if (!exec(db, "BEGIN IMMEDIATE") || !Build(db, day, &dayRows) ||
                    !keep(db, day, dayRows, zoneName) || !exec(db, "COMMIT")) {
                    return fault();
                }
            }
            progress.StepProgress();
            if (progress.Cancelled()) {
                outcome.cancelled = true;
                progress.EndProgress();
                return outcome;
            }
        }
    }
    // One snapshot for the rows read: a day an import added to meanwhile (or every day, on a
    // file this connection may not write) is built here from the same snapshot.
    if (!exec(db, "BEGIN")) {
        return fault();
    }
    const std::unordered_set<qint64> built = builtDays(db, fromDay, toDay, zoneName);
    for (qint64 day = fromDay; day < toDay; ++day) {
        if (!built.contains(day) && hasRegistrations(db, day)) {
            if (!Build(db, day, rows)) {
                return fault();
            }
            progress.KeepAnswering();
            if (progress.Cancelled()) {
                outcome.cancelled = true;
                exec(db, "ROLLBACK");
                progress.EndProgress();
                return outcome;
            }
        }
    }
    if (!readStored(db, fromDay, toDay, zoneName, rows) || !exec(db, "COMMIT")) {
        return fault();
    }
    progress.EndProgress();
    return outcome;
}

bool Forget(sqlite3* db, const std::vector<qint64>& days)
{
    SqliteStatement forget(db, "DELETE FROM summaryDays WHERE day = ?1");
    if (!forget) {
        return false;
    }
    for (const qint64 day : days) {
        sqlite3_bind_int64(forget.get(), 1, day);
        const int status = sqlite3_step(forget.get());
        sqlite3_reset(forget.get());
        if (status != SQLITE_DONE) {
            return false;
        }
    }
    return true;
}

bool ForgetBefore(sqlite3* db, qint64 day)
{
    for (const char* sql :
         {"DELETE FROM summaryDays WHERE day < ?1", "DELETE FROM daySummary WHERE day < ?1"}) {
        SqliteStatement forget(db, sql);
        if (!forget) {
            return false;
        }
        sqlite3_bind_int64(forget.get(), 1, day);
        if (sqlite3_step(forget.get()) != SQLITE_DONE) {
            return false;
        }
    }
    return true;
}

} // namespace DaySummary
