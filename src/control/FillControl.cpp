#include "control/FillControl.h"

#include "control/Nominals.h"
#include "storage/Connection.h"
#include "storage/Progress.h"
#include "storage/SqliteStatement.h"
#include "storage/TableList.h"

#include <climits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

constexpr const char* kScanSql =
    "SELECT packCode, packName, datetime, weightGr, minGr, maxGr FROM reportTable";
enum Column { PackCode, PackName, Datetime, WeightGr, MinGr, MaxGr };

struct CodeHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view code) const
    {
        return std::hash<std::string_view>{}(code);
    }
};
using CodeIndex = std::unordered_map<std::string, std::size_t, CodeHash, std::equal_to<>>;

// The operator's code the chooser names; none takes every operator.
std::optional<QString> chosenOperator(const TableList& operators, const QString& chooserText,
                                      QString* error)
{
    for (const QVariantList& row :
         operators.allRows({QStringLiteral("code"), QStringLiteral("name")}, error)) {
        if (row.value(2).toString() == chooserText) {
            return row.value(1).toString();
        }
    }
    return std::nullopt;
}

} // namespace

FillControlResult BuildFillControl(Connection& connection, const TableList& goods,
                                   const TableList& operators, const QString& chooserText,
                                   Progress& progress)
{
    FillControlResult result;
    sqlite3* db = connection.sqliteHandle();
    if (db == nullptr) {
        result.error = QStringLiteral("Нет соединения с базой данных.");
        return result;
    }
    const std::optional<QString> operatorCode =
        chosenOperator(operators, chooserText, &result.error);
    const QList<QVariantList> catalogue =
        goods.allRows({QStringLiteral("code"), QStringLiteral("name")}, &result.error);
    const std::optional<QHash<QString, qint64>> nominals =
        Nominals::Read(connection, &result.error);
    if (!result.error.isEmpty() || !nominals) {
        return result;
    }

    // The catalogue's codes hold the first rows, in its order; the others come as they appear.
    CodeIndex index;
    for (const QVariantList& item : catalogue) {
        const QString code = item.value(1).toString();
        if (!code.isEmpty() && index.emplace(code.toStdString(), result.rows.size()).second) {
            result.rows.push_back({code, item.value(2).toString(), true, {}, {}});
        }
    }
    const std::size_t catalogueRows = result.rows.size();

    const qint64 total =
        connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable"));
    progress.BeginProgress(static_cast<int>(qBound<qint64>(0, total, qint64(INT_MAX))),
                           QStringLiteral("Контроль фасовки..."));
    const MappedReads mapped(db);
    std::string sql = kScanSql;
    if (operatorCode) {
        sql += " WHERE ifnull(operatorCode, '')=?1";
    }
    sql += " ORDER BY id";
    SqliteStatement scan(db, sql.c_str());
    const QByteArray chosen = operatorCode ? operatorCode->toUtf8() : QByteArray();
    if (!scan || (operatorCode &&
                  sqlite3_bind_text(scan.get(), 1, chosen.constData(),
                                    static_cast<int>(chosen.size()), SQLITE_STATIC) != SQLITE_OK)) {
        result.error = connection.describeHandleError();
        progress.EndProgress();
        result.rows.clear();
        return result;
    }
    sqlite3_stmt* statement = scan.get();
    std::vector<FillRow> others; // codes the catalogue lacks, the empty one among them
    int step = SQLITE_ROW;
    for (qint64 row = 1; (step = sqlite3_step(statement)) == SQLITE_ROW; ++row) {
        // A million rows take a few tenths of a second: the window answers meanwhile.
        if (row % 65536 == 0) {
            progress.AdvanceProgress(static_cast<int>(qMin<qint64>(row, INT_MAX)));
            if (progress.Cancelled()) {
                result = FillControlResult();
                result.cancelled = true;
                progress.EndProgress();
                return result;
            }
        }
        const std::string_view code = ColumnText(statement, PackCode);
        auto found = index.find(code);
        if (found == index.end()) {
            const std::string_view name = ColumnText(statement, PackName);
            found = index.emplace(std::string(code), catalogueRows + others.size()).first;
            others.push_back({QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())),
                              QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                              false,
                              {},
                              {}});
        }
        FillRow& target = found->second < catalogueRows ? result.rows[found->second]
                                                        : others[found->second - catalogueRows];
        const std::string_view dateTime = ColumnText(statement, Datetime);
        target.group.add(FillGroup::TimeKey(dateTime.data(), static_cast<int>(dateTime.size())),
                         sqlite3_column_int(statement, WeightGr),
                         sqlite3_column_int(statement, MinGr),
                         sqlite3_column_int(statement, MaxGr));
    }
    if (step != SQLITE_DONE) {
        result.error = connection.describeHandleError();
        result.rows.clear();
        progress.EndProgress();
        return result;
    }

    // Only codes with registrations stay; the registrations without a code go last.
    std::vector<FillRow> rows;
    rows.reserve(result.rows.size() + others.size());
    std::optional<FillRow> uncoded;
    const auto keep = [&](FillRow& row) {
        if (row.group.count() == 0) {
            return;
        }
        if (row.code.isEmpty()) {
            uncoded = std::move(row);
            return;
        }
        row.judgement = Judge(row.group, nominals->contains(row.code)
                                             ? std::optional<qint64>(nominals->value(row.code))
                                             : std::nullopt);
        rows.push_back(std::move(row));
    };
    for (FillRow& row : result.rows) {
        keep(row);
    }
    for (FillRow& row : others) {
        keep(row);
    }
    if (uncoded) {
        uncoded->judgement = Judge(uncoded->group, std::nullopt);
        rows.push_back(std::move(*uncoded));
    }
    result.rows = std::move(rows);
    progress.AdvanceProgress(static_cast<int>(qBound<qint64>(0, total, qint64(INT_MAX))));
    progress.EndProgress();
    return result;
}
