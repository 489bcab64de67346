#include "control/FillControl.h"

#include "control/Nominals.h"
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

// The registrations of keys `first` to `last` of reportTable: every code's row (the catalogue's
// first, then the others as they appear), its group and its samples.
class FillScan {
public:
    void addSlot(const QString& code, const QString& name, bool inCatalogue)
    {
        FillRow row;
        row.code = code;
        row.name = name;
        row.inCatalogue = inCatalogue;
        row.slot = static_cast<quint32>(entries.size());
        index.emplace(code.toStdString(), entries.size());
        entries.push_back(std::move(row));
    }

    TableHalves::Status scan(sqlite3* db, const std::optional<QByteArray>& chosen, qint64 first,
                             qint64 last, const TableHalves::KeepGoing& keepGoing)
    {
        const MappedReads mapped(db);
        std::string sql = std::string(kScanSql) + " WHERE id BETWEEN ?2 AND ?3";
        if (chosen) {
            sql += " AND ifnull(operatorCode, '')=?1";
        }
        sql += " ORDER BY id";
        SqliteStatement scan(db, sql.c_str());
        if (!scan || (chosen && sqlite3_bind_text(scan.get(), 1, chosen->constData(),
                                                  static_cast<int>(chosen->size()),
                                                  SQLITE_STATIC) != SQLITE_OK)) {
            return TableHalves::Status::Failed;
        }
        sqlite3_stmt* statement = scan.get();
        sqlite3_bind_int64(statement, 2, first);
        sqlite3_bind_int64(statement, 3, last);
        samples.reserve(static_cast<std::size_t>(qMax<qint64>(0, last - first + 1)));
        int step = SQLITE_ROW;
        for (qint64 row = 1; (step = sqlite3_step(statement)) == SQLITE_ROW; ++row) {
            // A million rows take a few tenths of a second: the window answers meanwhile.
            if (row % 65536 == 0 && !keepGoing(row)) {
                return TableHalves::Status::Cancelled;
            }
            const std::string_view code = ColumnText(statement, PackCode);
            auto found = index.find(code);
            if (found == index.end()) {
                const std::string_view name = ColumnText(statement, PackName);
                addSlot(QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())),
                        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), false);
                found = index.find(code);
            }
            const quint32 slot = static_cast<quint32>(found->second);
            const qint32 weight = sqlite3_column_int(statement, WeightGr);
            const std::string_view dateTime = ColumnText(statement, Datetime);
            entries[slot].group.add(weight, sqlite3_column_int(statement, MinGr),
                                    sqlite3_column_int(statement, MaxGr));
            samples.add(slot,
                        FillSamples::TimeKey(dateTime.data(), static_cast<int>(dateTime.size())),
                        weight);
        }
        return step == SQLITE_DONE ? TableHalves::Status::Done : TableHalves::Status::Failed;
    }

    // The registrations of `later`, made of the same catalogue, came after these: its codes
    // new to these come after them, in the order they appeared.
    void append(const FillScan& later)
    {
        std::vector<quint32> slotOf(later.entries.size());
        for (const FillRow& row : later.entries) {
            const std::string code = row.code.toStdString();
            if (!index.contains(code)) {
                addSlot(row.code, row.name, row.inCatalogue);
            }
            slotOf[row.slot] = static_cast<quint32>(index.find(code)->second);
            entries[slotOf[row.slot]].group.append(row.group);
        }
        samples.append(later.samples, slotOf);
    }

    CodeIndex index;
    std::vector<FillRow> entries;
    FillSamples samples;
};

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
    // A row's slot is its place in this order, the number its registrations carry.
    FillScan catalogued;
    for (const QVariantList& item : catalogue) {
        const QString code = item.value(1).toString();
        if (!code.isEmpty() && !catalogued.index.contains(code.toStdString())) {
            catalogued.addSlot(code, item.value(2).toString(), true);
        }
    }

    const qint64 total =
        connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable"));
    const int totalSteps = static_cast<int>(qBound<qint64>(0, total, qint64(INT_MAX)));
    progress.BeginProgress(totalSteps, QStringLiteral("Контроль фасовки..."));
    const auto fail = [&](bool cancelled) {
        result = FillControlResult();
        result.cancelled = cancelled;
        if (!cancelled) {
            result.error = lease.describeError();
        }
        progress.EndProgress();
        return result;
    };
    const std::optional<QByteArray> chosen =
        operatorCode ? std::optional<QByteArray>(operatorCode->toUtf8()) : std::nullopt;
    FillScan halves[] = {catalogued, catalogued};
    const TableHalves::Status scanned = TableHalves::Run(
        db, connection.filePath(), "reportTable", progress,
        [&](sqlite3* reader, qint64 first, qint64 last, int half,
            const TableHalves::KeepGoing& keepGoing) {
            halves[half] = catalogued;
            return halves[half].scan(reader, chosen, first, last, keepGoing);
        },
        [&progress](qint64 rowsRead) {
            progress.AdvanceProgress(static_cast<int>(qMin<qint64>(rowsRead, INT_MAX)));
        });
    if (scanned != TableHalves::Status::Done) {
        return fail(scanned == TableHalves::Status::Cancelled);
    }
    halves[0].append(halves[1]);
    std::vector<FillRow>& entries = halves[0].entries;
    auto samples = std::make_shared<const FillSamples>(std::move(halves[0].samples));

    // Every row judged in one more pass over the samples; a code without a nominal, the empty
    // one among them, has nothing to count.
    std::vector<std::optional<qint64>> nominalOf(entries.size());
    std::vector<std::optional<FillThresholds>> thresholds(entries.size());
    std::vector<const FillThresholds*> perSlot(entries.size(), nullptr);
    for (const FillRow& row : entries) {
        if (!row.code.isEmpty() && nominals->contains(row.code)) {
            nominalOf[row.slot] = nominals->value(row.code);
            thresholds[row.slot] = ThresholdsFor(nominalOf[row.slot]);
            perSlot[row.slot] = &*thresholds[row.slot];
        }
    }
    const std::vector<FillTally> tallies = samples->tally(perSlot);
    // Only codes with registrations stay; the registrations without a code go last.
    std::optional<FillRow> uncoded;
    for (FillRow& row : entries) {
        if (row.group.count() == 0) {
            continue;
        }
        row.judgement = Judge(row.group, nominalOf[row.slot], tallies[row.slot]);
        if (row.code.isEmpty()) {
            uncoded = std::move(row);
        } else {
            result.rows.push_back(std::move(row));
        }
    }
    if (uncoded) {
        result.rows.push_back(std::move(*uncoded));
    }
    result.samples = std::move(samples);
    progress.AdvanceProgress(totalSteps);
    progress.EndProgress();
    return result;
}

void Rejudge(FillRow& row, const FillSamples& samples, std::optional<qint64> nominalGr)
{
    const std::optional<FillThresholds> thresholds = ThresholdsFor(nominalGr);
    row.judgement = Judge(row.group, nominalGr,
                          thresholds ? samples.tally(row.slot, *thresholds) : FillTally());
}
