/*
 * Builds the operator and goods summary reports: it reads the two catalogues, finds the chosen
 * code by name, and adds each registration to the group of its other code, either by scanning
 * reportTable in two halves or through a caller's feed. It then rewrites the report table, one row
 * per catalogue code that has registrations plus a row for the empty code. Groups keeps one
 * accumulator per catalogue code, RowWriter turns an accumulator into nine texts, and buildReport
 * runs all of this inside one transaction, emptying the report on any fault or stop.
 */
#include "reports/SummaryReports.h"

#include "reports/GroupStatistics.h"
#include "storage/Connection.h"
#include "storage/Progress.h"
#include "storage/SqliteStatement.h"
#include "storage/TableList.h"
#include "text/FigureTexts.h"
#include "text/KilogramText.h"
#include "text/TimeStamps.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using GroupStatistics::Accumulator;

// The columns of one registration the reports need, in this order, in key order; with a
// chosen code the other codes' rows stay inside SQLite, which skips them at least cost.
constexpr const char* kScanSql =
    "SELECT operatorCode, packCode, datetime, weightGr, minGr, maxGr FROM reportTable";
// The order matches the SELECT list, so each value is also the sqlite3_column index of its column.
enum ScanColumn { OperatorCode, PackCode, Datetime, WeightGr, MinGr, MaxGr };
// Only these two columns can ever be the chosen column, so the names run just that far.
constexpr const char* kScanColumnNames[] = {"operatorCode", "packCode"};

// What tells the two reports apart.
struct ReportKind {
    const char* table;
    const char* insertSql;
    const char* caption;     // UTF-8
    ScanColumn groupColumn;  // the code a row of the report stands for
    ScanColumn chosenColumn; // the code the chooser may fix
    bool rowsFromGoods;      // the rows follow the goods catalogue, else the operators
    const char* strangers;   // UTF-8: what the registrations counted nowhere have
};

// Rows are goods (grouped by packCode), and the chooser may fix one operator.
constexpr ReportKind kOperatorReport{
    "reportOperators",
    "INSERT INTO reportOperators (packCode, packName, sumWeight, quantity, averageWeight, "
    "percentDownweight, percentUpweight, sumHours, minutesPerReg) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
    "Формирование отчета по оператору...",
    PackCode,
    OperatorCode,
    true,
    "товары не из справочника",
};

// Rows are operators (grouped by operatorCode), and the chooser may fix one goods item.
constexpr ReportKind kGoodsReport{
    "reportGoods",
    "INSERT INTO reportGoods (operatorCode, operatorName, sumWeight, quantity, averageWeight, "
    "percentDownweight, percentUpweight, sumHours, minutesPerReg) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
    "Формирование отчета по товару...",
    OperatorCode,
    PackCode,
    false,
    "операторы не из справочника",
};

struct CatalogueEntry {
    std::string code; // UTF-8, as reportTable holds codes
    QString name;
};

// The code and name of every catalogue row in the list's present order.
bool readCatalogue(const TableList& list, std::vector<CatalogueEntry>& entries, QString& error)
{
    const QList<QVariantList> rows =
        list.allRows({QStringLiteral("code"), QStringLiteral("name")}, &error);
    if (!error.isEmpty()) {
        return false;
    }
    // Reserving first means one allocation even for a large catalogue.
    entries.reserve(static_cast<std::size_t>(rows.size()));
    for (const QVariantList& row : rows) {
        entries.push_back({row.value(1).toString().toStdString(), row.value(2).toString()});
    }
    return true;
}

// With is_transparent and std::equal_to<>, lookups take a string_view from a SQLite column without
// building a std::string.
struct CodeHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view code) const
    {
        return std::hash<std::string_view>{}(code);
    }
};

// The groups a report can show, keyed by code: only the catalogue's codes and the empty
// one, so that a registration of any other code is dropped after one lookup.
class Groups {
public:
    explicit Groups(const std::vector<CatalogueEntry>& rows)
    {
        m_index.reserve(rows.size() + 1);
        // The empty code always takes slot 0, so registrations without a code have a group even
        // when no catalogue row has an empty code.
        slot(std::string());
        for (const CatalogueEntry& row : rows) {
            if (!row.code.empty()) {
                // A code listed twice keeps its first slot, because emplace leaves the existing
                // entry in place.
                slot(row.code);
            }
        }
    }

    Accumulator* find(std::string_view code)
    {
        const auto found = m_index.find(code);
        return found == m_index.end() ? nullptr : &m_groups[found->second];
    }

    // The registrations of `later`, made of the same catalogue, came after these.
    void append(const Groups& later)
    {
        // Slots are paired by position, which holds only because both objects were built from the
        // same catalogue in the same order.
        for (std::size_t index = 0; index < m_groups.size(); ++index) {
            m_groups[index].append(later.m_groups[index]);
        }
    }

private:
    void slot(const std::string& code)
    {
        if (m_index.emplace(code, m_groups.size()).second) {
            m_groups.emplace_back();
        }
    }

    std::unordered_map<std::string, std::size_t, CodeHash, std::equal_to<>> m_index;
    std::vector<Accumulator> m_groups;
};

// Keys `first` to `last` of reportTable: every registration of the chosen code, if any, added
// to the group of its other code in key order.
FeedStatus scanKeys(sqlite3* db, const ReportKind& kind,
                    const std::optional<std::string>& chosenCode, Groups& groups, qint64 first,
                    qint64 last, qint64* scanned, const TableHalves::KeepGoing& keepGoing)
{
    const MappedReads mapped(db);
    // ?2 and ?3 are bound in every case; ?1 exists only when a code is chosen, and SQLite allows
    // the gap.
    std::string sql = std::string(kScanSql) + " WHERE id BETWEEN ?2 AND ?3";
    if (chosenCode) {
        // ifnull makes a NULL column equal to an empty chosen code, so "no code" can be chosen.
        sql += std::string(" AND ifnull(") + kScanColumnNames[kind.chosenColumn] + ", '')=?1";
    }
    sql += " ORDER BY id";
    SqliteStatement scan(db, sql.c_str());
    if (!scan) {
        return FeedStatus::Failed;
    }
    sqlite3_stmt* statement = scan.get();
    // SQLITE_STATIC is enough because chosenCode outlives the statement, which is finalised when
    // scan leaves scope.
    if (chosenCode &&
        sqlite3_bind_text(statement, 1, chosenCode->data(), static_cast<int>(chosenCode->size()),
                          SQLITE_STATIC) != SQLITE_OK) {
        return FeedStatus::Failed;
    }
    sqlite3_bind_int64(statement, 2, first);
    sqlite3_bind_int64(statement, 3, last);
    TimeStamps::LocalClock clock;
    int step = SQLITE_ROW;
    for (std::uint32_t row = 1; (step = sqlite3_step(statement)) == SQLITE_ROW; ++row) {
        // A million rows take a few tenths of a second: the window answers meanwhile.
        if (row % 65536 == 0 && !keepGoing(row)) {
            return FeedStatus::Cancelled;
        }
        // Every row the query returns is counted, even one whose code is in no group; the coverage
        // line reports that difference as strangers.
        ++*scanned;
        Accumulator* group = groups.find(ColumnText(statement, kind.groupColumn));
        if (group == nullptr) {
            continue;
        }
        group->add(sqlite3_column_int64(statement, WeightGr),
                   sqlite3_column_int64(statement, MinGr), sqlite3_column_int64(statement, MaxGr),
                   TimeStamps::TimeStamp(ColumnText(statement, Datetime), clock));
    }
    // The loop stops at the first non-ROW result; anything but SQLITE_DONE means the scan broke
    // partway.
    return step == SQLITE_DONE ? FeedStatus::Done : FeedStatus::Failed;
}

// The pass over reportTable, its halves side by side; the later half's groups joined to the
// earlier's as if fed in one pass.
FeedStatus scanRegistrations(sqlite3* db, const QString& path, const ReportKind& kind,
                             const std::optional<std::string>& chosenCode,
                             const std::vector<CatalogueEntry>& rowCatalogue, Groups& groups,
                             qint64* scanned, Progress& progress)
{
    // The later half needs its own groups, because both halves run side by side and must not share
    // accumulators.
    Groups later(rowCatalogue);
    Groups* halves[] = {&groups, &later};
    qint64 counts[] = {0, 0};
    const FeedStatus status =
        TableHalves::Run(db, path, "reportTable", progress,
                         [&](sqlite3* reader, qint64 first, qint64 last, int half,
                             const TableHalves::KeepGoing& keepGoing) {
                             *halves[half] = Groups(rowCatalogue);
                             // Each half resets its groups and count when its callback starts, so
                             // a callback run again does not add to an earlier partial pass.
                             counts[half] = 0;
                             return scanKeys(reader, kind, chosenCode, *halves[half], first, last,
                                             &counts[half], keepGoing);
                         });
    // The join runs even when the status is not Done; the caller checks the status before any of
    // these groups are used.
    groups.append(later);
    *scanned = counts[0] + counts[1];
    return status;
}

class RowWriter {
public:
    RowWriter(sqlite3* db, const char* sql) : m_insert(db, sql) {}

    explicit operator bool() const { return static_cast<bool>(m_insert); }

    bool write(const QString& code, const QString& name, const Accumulator& group)
    {
        using namespace FigureTexts;
        const qint64 n = group.count();
        const QString texts[] = {
            code,
            name,
            KilogramText(group.sumGr()),
            QString::number(n),
            AverageWeightText(group.sumGr(), n),
            PercentText(group.underCount(), n),
            PercentText(group.overCount(), n),
            HoursText(group.workSeconds()),
            MinutesText(group.workSeconds(), n),
        };
        sqlite3_stmt* statement = m_insert.get();
        int parameter = 1;
        for (const QString& text : texts) {
            // Each QByteArray is destroyed at the end of its iteration, which is why the bind asks
            // SQLite to copy the text with SQLITE_TRANSIENT.
            const QByteArray utf8 = text.toUtf8();
            sqlite3_bind_text(statement, parameter++, utf8.constData(),
                              static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        }
        const bool ok = sqlite3_step(statement) == SQLITE_DONE;
        // The reset lets the same prepared insert take the next row; the next write overwrites all
        // nine bindings.
        sqlite3_reset(statement);
        return ok;
    }

private:
    SqliteStatement m_insert;
};

// "из 1 регистрации", "из 5 регистраций", "из 21 регистрации".
QString coverageLine(const ReportKind& kind, qint64 counted, qint64 scanned)
{
    // Russian uses "регистрации" after a number ending in 1 except 11: 21 gives 21 % 10 = 1 and 21
    // % 100 = 21, so the singular form; 111 gives 111 % 100 = 11, so the plural.
    const bool oneOf = scanned % 10 == 1 && scanned % 100 != 11;
    return QStringLiteral("Учтено %1 из %2 %3; %4 — %5")
        .arg(counted)
        .arg(scanned)
        .arg(oneOf ? QStringLiteral("регистрации") : QStringLiteral("регистраций"))
        .arg(scanned - counted)
        .arg(QString::fromUtf8(kind.strangers));
}

bool execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// `feed` none: the registrations of reportTable.
SummaryReportResult buildReport(const ReportKind& kind, Connection& connection,
                                const TableList& goods, const TableList& operators,
                                const QString& chooserText, Progress& progress,
                                const RegistrationFeed* feed)
{
    SummaryReportResult result;
    const Connection::Lease lease = connection.lease();
    sqlite3* db = lease.get();
    if (db == nullptr) {
        result.error = QStringLiteral("Нет соединения с базой данных.");
        return result;
    }
    std::vector<CatalogueEntry> rowCatalogue;
    std::vector<CatalogueEntry> chooserCatalogue;
    // The report's rows come from one catalogue and the chooser's name from the other; the first
    // failure leaves its text in result.error.
    if (!readCatalogue(kind.rowsFromGoods ? goods : operators, rowCatalogue, result.error) ||
        !readCatalogue(kind.rowsFromGoods ? operators : goods, chooserCatalogue, result.error)) {
        return result;
    }
    std::optional<std::string> chosenCode;
    // The first entry whose name matches exactly wins; with no match chosenCode stays empty, and
    // the report then covers every code.
    for (const CatalogueEntry& entry : chooserCatalogue) {
        if (entry.name == chooserText) {
            chosenCode = entry.code;
            break;
        }
    }

    // The old rows go and the new ones come in one transaction; after a fault or a stop the
    // report is left empty rather than half written.
    QString feedError;
    // ROLLBACK brings back the old rows, and the DELETE that follows runs outside any transaction,
    // so the report table ends up empty. A feed's own error text takes precedence over the
    // database's.
    const auto fail = [&](bool cancelled = false) {
        result = SummaryReportResult();
        result.cancelled = cancelled;
        if (!cancelled) {
            result.error = feedError.isEmpty() ? lease.describeError() : feedError;
        }
        execute(db, "ROLLBACK");
        execute(db, (std::string("DELETE FROM ") + kind.table).c_str());
        return result;
    };
    if (!execute(db, "BEGIN")) {
        // Perhaps a transaction of someone else's: not ours to roll back.
        result.error = lease.describeError();
        return result;
    }
    // Without the DELETE the new rows would be added to the previous report's rows.
    if (!execute(db, (std::string("DELETE FROM ") + kind.table).c_str())) {
        return fail();
    }
    // One step per catalogue row, including rows with an empty code, matching the StepProgress
    // calls in the write loop below.
    progress.BeginProgress(static_cast<int>(rowCatalogue.size()), QString::fromUtf8(kind.caption));
    Groups groups(rowCatalogue);
    RowWriter writer(db, kind.insertSql);
    qint64 scannedCount = 0;
    // A feed reaches the groups only through this lookup, which returns null for codes the report
    // does not show.
    const GroupLookup groupOf = [&groups](std::string_view code) { return groups.find(code); };
    FeedStatus fed = FeedStatus::Failed;
    // If the insert statement cannot be prepared, fed stays Failed and nothing is read.
    if (writer) {
        fed = feed != nullptr ? (*feed)(chosenCode, groupOf, &scannedCount, &feedError)
                              : scanRegistrations(db, connection.filePath(), kind, chosenCode,
                                                  rowCatalogue, groups, &scannedCount, progress);
    }
    if (fed != FeedStatus::Done) {
        progress.EndProgress();
        return fail(fed == FeedStatus::Cancelled);
    }

    qint64 totalGr = 0;
    qint64 totalCount = 0;
    qint64 totalSeconds = 0;
    const auto writeRow = [&](const QString& code, const QString& name, const Accumulator& group) {
        if (!writer.write(code, name, group)) {
            return false;
        }
        // Totals add up only the rows actually written, so the footer matches the report table.
        ++result.rows;
        totalGr += group.sumGr();
        totalCount += group.count();
        totalSeconds += group.workSeconds();
        return true;
    };
    for (const CatalogueEntry& entry : rowCatalogue) {
        if (!entry.code.empty()) {
            // This lookup cannot return null, because Groups was built from this same catalogue
            // and every non-empty code has a slot.
            const Accumulator* group = groups.find(entry.code);
            if (group->count() > 0 &&
                !writeRow(QString::fromStdString(entry.code), entry.name, *group)) {
                progress.EndProgress();
                return fail();
            }
        }
        progress.StepProgress();
        if (progress.Cancelled()) {
            progress.EndProgress();
            return fail(true);
        }
    }
    // The empty-code group is written last, after every catalogue row.
    const Accumulator* uncoded = groups.find(std::string_view());
    if ((uncoded->count() > 0 && !writeRow(QString(), QString(), *uncoded)) ||
        !execute(db, "COMMIT")) {
        progress.EndProgress();
        return fail();
    }

    result.totalLabel = QStringLiteral("Итого:");
    result.totalWeight = KilogramText(totalGr);
    result.totalQuantity = QString::number(totalCount);
    result.totalHours = FigureTexts::HoursText(totalSeconds);
    // counted is the sum of the written groups, so scanned minus counted is the number of
    // registrations whose code is in no catalogue row.
    result.coverage = coverageLine(kind, totalCount, scannedCount);
    progress.EndProgress();
    return result;
}

} // namespace

SummaryReportResult BuildOperatorReport(Connection& connection, const TableList& goods,
                                        const TableList& operators, const QString& chooserText,
                                        Progress& progress)
{
    return buildReport(kOperatorReport, connection, goods, operators, chooserText, progress,
                       nullptr);
}

SummaryReportResult BuildGoodsReport(Connection& connection, const TableList& goods,
                                     const TableList& operators, const QString& chooserText,
                                     Progress& progress)
{
    return buildReport(kGoodsReport, connection, goods, operators, chooserText, progress, nullptr);
}

SummaryReportResult BuildSummaryReport(ReportRole role, Connection& connection,
                                       const TableList& goods, const TableList& operators,
                                       const QString& chooserText, Progress& progress,
                                       const RegistrationFeed& feed)
{
    // Each role selects its own report kind; a non-null feed replaces the reportTable scan.
    return buildReport(role == ReportRole::Operator ? kOperatorReport : kGoodsReport, connection,
                       goods, operators, chooserText, progress, &feed);
}
