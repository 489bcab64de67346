/*
 * Builds the fill-control result from reportTable. FillRows::Start reads the chosen operator, the
 * catalogue's slots and the nominals. TableHalves::Run then hands two key ranges to scan, each
 * filling its own copy of the catalogued FillRows. The second copy is appended to the first, and
 * the merged copy is judged. Rejudge redoes one row's verdict after its nominal changes, from the
 * samples the result shares.
 */
#include "control/FillControl.h"

#include "control/FillRows.h"
#include "storage/Connection.h"
#include "storage/Progress.h"
#include "storage/SqliteStatement.h"
#include "storage/TableHalves.h"
#include "storage/TableList.h"

#include <climits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

constexpr const char* kScanSql =
    "SELECT packCode, packName, datetime, weightGr, minGr, maxGr FROM reportTable";
enum Column { PackCode, PackName, Datetime, WeightGr, MinGr, MaxGr };

// Keys `first` to `last` of reportTable into `rows`.
TableHalves::Status scan(FillRows& rows, sqlite3* db, const std::optional<QByteArray>& chosen,
                         qint64 first, qint64 last, const TableHalves::KeepGoing& keepGoing)
{
    const MappedReads mapped(db);
    // ?1 is bound only when an operator is chosen. ifnull lets registrations without an operator
    // match an empty code.
    std::string sql = std::string(kScanSql) + " WHERE id BETWEEN ?2 AND ?3";
    if (chosen) {
        sql += " AND ifnull(operatorCode, '')=?1";
    }
    sql += " ORDER BY id";
    SqliteStatement scan(db, sql.c_str());
    // With SQLITE_STATIC, SQLite does not copy the text, so chosen must outlive the statement; it
    // does, as the caller's argument.
    if (!scan || (chosen && sqlite3_bind_text(scan.get(), 1, chosen->constData(),
                                              static_cast<int>(chosen->size()),
                                              SQLITE_STATIC) != SQLITE_OK)) {
        return TableHalves::Status::Failed;
    }
    sqlite3_stmt* statement = scan.get();
    sqlite3_bind_int64(statement, 2, first);
    sqlite3_bind_int64(statement, 3, last);
    // At most last − first + 1 rows come back, and the clamp keeps an empty range from giving a
    // negative size.
    rows.reserve(static_cast<std::size_t>(qMax<qint64>(0, last - first + 1)));
    int step = SQLITE_ROW;
    // row counts this call's rows from 1, so keepGoing is asked at every 65536th row.
    for (qint64 row = 1; (step = sqlite3_step(statement)) == SQLITE_ROW; ++row) {
        // A million rows take a few tenths of a second: the window answers meanwhile.
        if (row % 65536 == 0 && !keepGoing(row)) {
            return TableHalves::Status::Cancelled;
        }
        const std::string_view dateTime = ColumnText(statement, Datetime);
        rows.add(rows.slotOf(ColumnText(statement, PackCode), ColumnText(statement, PackName)),
                 TimeStamps::SortKey(dateTime), sqlite3_column_int(statement, WeightGr),
                 sqlite3_column_int(statement, MinGr), sqlite3_column_int(statement, MaxGr));
    }
    // Any step result other than the end of the rows counts as a failure.
    return step == SQLITE_DONE ? TableHalves::Status::Done : TableHalves::Status::Failed;
}

} // namespace

FillControlResult BuildFillControl(Connection& connection, const TableList& goods,
                                   const TableList& operators, const QString& chooserText,
                                   Progress& progress)
{
    FillControlResult result;
    const Connection::Lease lease = connection.lease();
    sqlite3* db = lease.get();
    if (db == nullptr) {
        result.error = QStringLiteral("Нет соединения с базой данных.");
        return result;
    }
    std::optional<QByteArray> chosen;
    FillRows catalogued;
    QHash<QString, qint64> nominals;
    if (!FillRows::Start(connection, goods, operators, chooserText, &chosen, &catalogued, &nominals,
                         &result.error)) {
        return result;
    }

    const qint64 total =
        connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable"));
    const int totalSteps = static_cast<int>(qBound<qint64>(0, total, qint64(INT_MAX)));
    progress.BeginProgress(totalSteps, QStringLiteral("Контроль фасовки..."));
    // Both halves start from the same catalogue slots, so appending half 1 to half 0 keeps one
    // slot per catalogue code. Codes met only in half 1 get new slots after half 0's.
    FillRows halves[] = {catalogued, catalogued};
    const TableHalves::Status scanned = TableHalves::Run(
        db, connection.filePath(), "reportTable", progress,
        [&](sqlite3* reader, qint64 first, qint64 last, int half,
            const TableHalves::KeepGoing& keepGoing) {
            // Resetting first means the half holds only what this scan reads.
            halves[half] = catalogued;
            return scan(halves[half], reader, chosen, first, last, keepGoing);
        },
        [&progress](qint64 rowsRead) {
            progress.AdvanceProgress(static_cast<int>(qMin<qint64>(rowsRead, INT_MAX)));
        });
    if (scanned != TableHalves::Status::Done) {
        // A cancel leaves no error text; any other failure takes the connection's error.
        result.cancelled = scanned == TableHalves::Status::Cancelled;
        if (!result.cancelled) {
            result.error = lease.describeError();
        }
        progress.EndProgress();
        return result;
    }
    halves[0].append(halves[1]);
    result = std::move(halves[0]).judged(nominals);
    progress.AdvanceProgress(totalSteps);
    progress.EndProgress();
    return result;
}

void Rejudge(FillRow& row, const FillSamples& samples, std::optional<qint64> nominalGr)
{
    // Without a nominal the tally is empty and Judge keeps the NoNominal verdict. With a nominal,
    // only this row's slot is counted.
    const std::optional<FillThresholds> thresholds = ThresholdsFor(nominalGr);
    row.judgement = Judge(row.group, nominalGr,
                          thresholds ? samples.tally(row.slot, *thresholds) : FillTally());
}
