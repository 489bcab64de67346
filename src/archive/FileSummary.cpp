/*
 * Keeps an SQLite archive file's day summaries in three tables. summaryDays marks each built day
 * with its zone, daySummary holds every row's figures, and daySamples holds the registrations of
 * the goods rows. keepDay builds a day through DayBuilder inside a BEGIN IMMEDIATE transaction,
 * deletes the day's earlier rows and samples, writes the new ones, and marks the day last.
 * readKept reads only days whose mark matches the zone, then hands the samples to the goods rows
 * through SampleSlots. While m_tables is false, builtDays and readKept report nothing kept. Forget
 * and ForgetBefore run inside transactions owned by the import and the removal.
 */
#include "archive/FileSummary.h"

#include "archive/ArchiveTime.h"
#include "storage/DatabaseErrors.h"
#include "storage/SqliteStatement.h"

#include <sqlite3.h>

namespace {

using GroupStatistics::Accumulator;

using namespace DaySummary;

// The rows come in time, unit, regId order, which DayBuilder needs. The day is the half-open range
// [day*kDayMs, (day+1)*kDayMs), and columns are read by their DayColumn numbers.
const std::string kDayRowsSql = std::string("SELECT ") + kDayColumns +
                                " FROM registrations WHERE ms >= ?1 AND ms < ?2 ORDER BY ms, "
                                "scalesCode, regId";

// The join keeps only days marked with ?3. Rows of a day built in another zone, or left unmarked
// after Forget, are skipped. Columns 4 to 10 follow the field order of Accumulator::Figures.
constexpr const char* kKeptSql =
    "SELECT s.day, scalesCode, operatorCode, packCode, count, sumGr, underCount, overCount, "
    "workSeconds, "
    "firstStamp, lastStamp FROM daySummary s JOIN summaryDays d ON d.day = s.day "
    "WHERE s.day >= ?1 AND s.day < ?2 AND d.zone = ?3";

// Uses the same zone filter as kKeptSql, so samples are read only for days whose rows are read.
constexpr const char* kSamplesSql =
    "SELECT s.day, scalesCode, packCode, samples FROM daySamples s JOIN summaryDays d ON d.day = "
    "s.day WHERE s.day >= ?1 AND s.day < ?2 AND d.zone = ?3";

// The eleven parameters are bound in keep: the four keys, the five counts, then the two stamps.
constexpr const char* kInsertSql =
    "INSERT INTO daySummary (day, scalesCode, operatorCode, packCode, count, sumGr, underCount, "
    "overCount, workSeconds, firstStamp, lastStamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
    "?10, ?11)";

// SQLITE_STATIC means SQLite does not copy the text. The string must stay alive and unchanged
// until the statement is stepped, which holds in keep because the rows outlive each step.
void bindOptional(sqlite3_stmt* statement, int index, const std::optional<std::string>& text)
{
    if (text) {
        sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                          SQLITE_STATIC);
    } else {
        sqlite3_bind_null(statement, index);
    }
}

// An absent stamp is stored as NULL, so readKept can read it back as none rather than zero.
void bindOptional(sqlite3_stmt* statement, int index, std::optional<qint64> number)
{
    if (number) {
        sqlite3_bind_int64(statement, index, *number);
    } else {
        sqlite3_bind_null(statement, index);
    }
}

// Tells NULL apart from any text, so the "every operator" and "every goods code" rows keep their
// meaning after a round trip.
std::optional<std::string> optionalText(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return std::string(ColumnText(statement, column));
}

// Same as optionalText: a NULL stamp comes back as none.
std::optional<qint64> optionalNumber(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_int64(statement, column);
}

// The reset comes straight after the step so the statement can be rebound for the next row. Only
// SQLITE_DONE counts, because these are writes: a returned row or an error is a failure.
bool stepDone(sqlite3_stmt* statement)
{
    const int status = sqlite3_step(statement);
    sqlite3_reset(statement);
    return status == SQLITE_DONE;
}

// A failed prepare or step also counts as no table.
bool hasTable(sqlite3* db, const char* table)
{
    SqliteStatement probe(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!probe) {
        return false;
    }
    sqlite3_bind_text(probe.get(), 1, table, -1, SQLITE_STATIC);
    return sqlite3_step(probe.get()) == SQLITE_ROW;
}

// Runs `sql` once per day with ?1 bound and stops at the first failure. Deletions already made are
// left to the enclosing transaction. An empty list does nothing and returns true.
bool forget(sqlite3* db, const char* sql, const std::vector<qint64>& days)
{
    SqliteStatement forget(db, sql);
    if (!forget) {
        return false;
    }
    for (const qint64 day : days) {
        sqlite3_bind_int64(forget.get(), 1, day);
        if (!stepDone(forget.get())) {
            return false;
        }
    }
    return true;
}

// Replaces the day's samples: deletes them all, then inserts one per goods row. goodsRow()
// guarantees packCode is set, so dereferencing it is valid.
bool keepSamples(sqlite3* db, qint64 day, const std::vector<DaySummary::Row>& rows)
{
    SqliteStatement insert(
        db, "INSERT INTO daySamples (day, scalesCode, packCode, samples) VALUES (?1, ?2, ?3, ?4)");
    if (!insert || !forget(db, "DELETE FROM daySamples WHERE day = ?1", {day})) {
        return false;
    }
    sqlite3_stmt* statement = insert.get();
    for (const DaySummary::Row& row : rows) {
        if (!row.goodsRow()) {
            continue;
        }
        sqlite3_bind_int64(statement, 1, row.day);
        sqlite3_bind_text(statement, 2, row.scalesCode.data(),
                          static_cast<int>(row.scalesCode.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, row.packCode->data(),
                          static_cast<int>(row.packCode->size()), SQLITE_STATIC);
        // An empty samples string still has a valid data() pointer, so the NOT NULL column gets an
        // empty blob.
        sqlite3_bind_blob(statement, 4, row.samples.data(), static_cast<int>(row.samples.size()),
                          SQLITE_STATIC);
        if (!stepDone(statement)) {
            return false;
        }
    }
    return true;
}

// Needs keepDay's transaction: if it fails partway, the rollback restores the old rows along with
// the old mark.
bool keep(sqlite3* db, qint64 day, const std::vector<DaySummary::Row>& rows, const QByteArray& zone)
{
    // Each statement checked as it is made: the next one would clear the fault.
    SqliteStatement insert(db, kInsertSql);
    if (!insert) {
        return false;
    }
    // day is the primary key, so rebuilding overwrites the mark. For example, a day marked with
    // zone A and rebuilt in zone B ends with the single mark B.
    SqliteStatement mark(db, "INSERT OR REPLACE INTO summaryDays (day, zone) VALUES (?1, ?2)");
    if (!mark || !forget(db, "DELETE FROM daySummary WHERE day = ?1", {day}) ||
        !keepSamples(db, day, rows)) {
        return false;
    }
    sqlite3_stmt* statement = insert.get();
    for (const DaySummary::Row& row : rows) {
        const Accumulator::Figures figures = row.figures.figures();
        sqlite3_bind_int64(statement, 1, row.day);
        sqlite3_bind_text(statement, 2, row.scalesCode.data(),
                          static_cast<int>(row.scalesCode.size()), SQLITE_STATIC);
        bindOptional(statement, 3, row.operatorCode);
        bindOptional(statement, 4, row.packCode);
        // Bound to ?5 through ?9 in kInsertSql's order: count, sumGr, underCount, overCount,
        // workSeconds.
        const qint64 numbers[] = {figures.count, figures.sumGr, figures.under, figures.over,
                                  figures.workSeconds};
        for (int index = 0; index < 5; ++index) {
            sqlite3_bind_int64(statement, 5 + index, numbers[index]);
        }
        bindOptional(statement, 10, figures.firstStampMs);
        bindOptional(statement, 11, figures.lastStampMs);
        if (!stepDone(statement)) {
            return false;
        }
    }
    // The mark is written only after every row is in, so a day is never marked while its rows are
    // incomplete.
    sqlite3_bind_int64(mark.get(), 1, day);
    sqlite3_bind_text(mark.get(), 2, zone.constData(), static_cast<int>(zone.size()),
                      SQLITE_STATIC);
    return stepDone(mark.get());
}

} // namespace

// sqlite3_db_readonly returns 1 for read-only and -1 for an unknown name, so only 0 means
// writable.
bool FileSummary::writable()
{
    return sqlite3_db_readonly(m_db, "main") == 0;
}

// Without the tables the call succeeds and adds nothing, so every day in the half-open range
// [fromDay, toDay) counts as unbuilt.
bool FileSummary::builtDays(qint64 fromDay, qint64 toDay, const QByteArray& zone,
                            std::unordered_set<qint64>* days)
{
    return !m_tables || // nothing is built yet
           eachKept("SELECT day FROM summaryDays WHERE day >= ?1 AND day < ?2 AND zone = ?3",
                    fromDay, toDay, zone, [days](sqlite3_stmt* statement) {
                        days->insert(sqlite3_column_int64(statement, 0));
                    });
}

// Finds at most one registration in the day's millisecond range. `*has` is set even when the step
// fails, but then the call returns false.
bool FileSummary::hasRegistrations(qint64 day, bool* has)
{
    SqliteStatement probe(m_db, "SELECT 1 FROM registrations WHERE ms >= ?1 AND ms < ?2 LIMIT 1");
    if (!probe) {
        return false;
    }
    sqlite3_bind_int64(probe.get(), 1, day * DaySummary::kDayMs);
    sqlite3_bind_int64(probe.get(), 2, (day + 1) * DaySummary::kDayMs);
    const int status = sqlite3_step(probe.get());
    *has = status == SQLITE_ROW;
    return status == SQLITE_ROW || status == SQLITE_DONE;
}

// BEGIN IMMEDIATE takes the write lock at once, so no other connection can add registrations
// between building and keeping. The tables are made on the first keep. m_tables turns true only
// after the commit, so tables rolled back with a failure are not counted.
bool FileSummary::keepDay(qint64 day, const QByteArray& zone)
{
    std::vector<DaySummary::Row> rows;
    if (exec("BEGIN IMMEDIATE") && (m_tables || MakeTables(m_db)) && buildDay(day, &rows) &&
        keep(m_db, day, rows, zone) && exec("COMMIT")) {
        m_tables = true;
        return true;
    }
    // Read before the rollback, which clears it.
    m_fault = DatabaseErrors::describe(m_db, m_path);
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// A negative count from SingleInteger counts as failure.
bool FileSummary::beginSnapshot()
{
    // A read transaction starts at its first read: the first one is made here.
    return exec("BEGIN") &&
           SingleInteger(m_db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'") >= 0;
}

// Appends to `rows` without clearing it. Returns true only if the select reached SQLITE_DONE;
// after a step error, the rows added so far are still in `rows`.
bool FileSummary::buildDay(qint64 day, std::vector<DaySummary::Row>* rows)
{
    const MappedReads mapped(m_db);
    SqliteStatement select(m_db, kDayRowsSql.c_str());
    if (!select) {
        return false;
    }
    sqlite3_stmt* statement = select.get();
    sqlite3_bind_int64(statement, 1, day * DaySummary::kDayMs);
    sqlite3_bind_int64(statement, 2, (day + 1) * DaySummary::kDayMs);
    DaySummary::DayBuilder builder(day, rows);
    ArchiveTime time;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        // The unit's own text where kept, else the one its time gives back.
        const std::string_view date = sqlite3_column_type(statement, RawDate) == SQLITE_NULL
                                          ? time.text(sqlite3_column_int64(statement, Ms))
                                          : ColumnText(statement, RawDate);
        // Columns are read by their DayColumn numbers, so kDayColumns must keep the same order.
        builder.add(ColumnText(statement, ScalesCode), ColumnText(statement, OperatorCode),
                    ColumnText(statement, PackCode), ColumnText(statement, PackName),
                    sqlite3_column_int(statement, WeightGr), sqlite3_column_int(statement, MinGr),
                    sqlite3_column_int(statement, MaxGr), date);
    }
    return status == SQLITE_DONE;
}

// Appends to `rows`. Without the tables it returns true with nothing added.
bool FileSummary::readKept(qint64 fromDay, qint64 toDay, const QByteArray& zone, bool samples,
                           std::vector<DaySummary::Row>* rows)
{
    if (!m_tables) {
        return true;
    }
    const bool read = eachKept(kKeptSql, fromDay, toDay, zone, [rows](sqlite3_stmt* statement) {
        DaySummary::Row row;
        row.day = sqlite3_column_int64(statement, 0);
        row.scalesCode = ColumnText(statement, 1);
        row.operatorCode = optionalText(statement, 2);
        row.packCode = optionalText(statement, 3);
        // The Figures fields are given in the order of columns 4 to 10 of kKeptSql.
        row.figures = Accumulator(Accumulator::Figures{
            sqlite3_column_int64(statement, 4), sqlite3_column_int64(statement, 5),
            sqlite3_column_int64(statement, 6), sqlite3_column_int64(statement, 7),
            sqlite3_column_int64(statement, 8), optionalNumber(statement, 9),
            optionalNumber(statement, 10)});
        rows->push_back(std::move(row));
    });
    if (!read || !samples) {
        return read;
    }
    // Made only after every row is pushed. SampleSlots keeps positions in `rows`, so rows pushed
    // later would not be indexed.
    DaySummary::SampleSlots samplesOf(*rows);
    return eachKept(kSamplesSql, fromDay, toDay, zone, [&samplesOf](sqlite3_stmt* statement) {
        // sqlite3_column_blob returns null for a zero-length blob, so an empty string is used with
        // its size of 0.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 3));
        samplesOf.set(sqlite3_column_int64(statement, 0), ColumnText(statement, 1),
                      ColumnText(statement, 2),
                      std::string(bytes != nullptr ? bytes : "",
                                  static_cast<std::size_t>(sqlite3_column_bytes(statement, 3))));
    });
}

// Rows already handed to `row` stay handed when a later step fails, and the call then returns
// false.
bool FileSummary::eachKept(const char* sql, qint64 fromDay, qint64 toDay, const QByteArray& zone,
                           const std::function<void(sqlite3_stmt*)>& row)
{
    SqliteStatement select(m_db, sql);
    if (!select) {
        return false;
    }
    sqlite3_stmt* statement = select.get();
    sqlite3_bind_int64(statement, 1, fromDay);
    sqlite3_bind_int64(statement, 2, toDay);
    sqlite3_bind_text(statement, 3, zone.constData(), static_cast<int>(zone.size()), SQLITE_STATIC);
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        row(statement);
    }
    return status == SQLITE_DONE;
}

// A read snapshot holds no writes, so ROLLBACK and COMMIT differ only in how the transaction is
// reported.
bool FileSummary::endSnapshot(bool commit)
{
    return exec(commit ? "COMMIT" : "ROLLBACK");
}

// A stored fault comes first because keepDay's rollback has already cleared the connection's
// error.
QString FileSummary::fault()
{
    return m_fault.isEmpty() ? DatabaseErrors::describe(m_db, m_path) : m_fault;
}

// Deletes only the marks. The day's daySummary and daySamples rows stay, but readKept's join no
// longer reads them, and keep deletes them when the day is rebuilt. An empty list needs no probe.
bool FileSummary::Forget(sqlite3* db, const std::vector<qint64>& days)
{
    return days.empty() || !hasTable(db, "summaryDays") ||
           forget(db, "DELETE FROM summaryDays WHERE day = ?1", days);
}

bool FileSummary::ForgetBefore(sqlite3* db, qint64 day)
{
    // A file of an earlier build may lack some of them.
    for (const char* table : {"summaryDays", "daySummary", "daySamples"}) {
        const std::string sql = std::string("DELETE FROM ") + table + " WHERE day < ?1";
        if (hasTable(db, table) && !forget(db, sql.c_str(), {day})) {
            return false;
        }
    }
    return true;
}

bool FileSummary::exec(const char* sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Stops at the first failing statement. Tables made before it are undone by keepDay's rollback.
bool FileSummary::MakeTables(sqlite3* db)
{
    for (const char* statement : kCreateStatements) {
        if (sqlite3_exec(db, statement, nullptr, nullptr, nullptr) != SQLITE_OK) {
            return false;
        }
    }
    return true;
}

// A file with only some of the three tables counts as without them. Its first keep then runs
// MakeTables, and IF NOT EXISTS skips the tables already present.
bool FileSummary::HasTables(sqlite3* db)
{
    return SingleInteger(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name "
                             "IN ('summaryDays', 'daySummary', 'daySamples')") == 3;
}
