/*
 * Builds the fill-control result from the archive's day summaries, without loading reportTable.
 * goodsRows filters and orders the summary rows. Each row's packed samples are then decoded into a
 * FillRows that FillRows::Start has seeded with the catalogue's slots, and judged computes the
 * verdicts against the nominals. Slots for uncatalogued codes are created in row order, so a
 * FirstSeen per slot lets the final sort order those codes by their first registration. A damaged
 * summary or a cancel ends the build with no rows.
 */
#include "control/ArchiveFillControl.h"

#include "archive/ArchiveReports.h"
#include "control/FillRows.h"
#include "storage/Progress.h"

#include <QDate>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_set>

namespace {

// Where a code the catalogue lacks was met first: its row's place among the units' days in the
// download's order, and its first registration's time there.
struct FirstSeen {
    // SIZE_MAX marks a slot not met yet; only the first registration to reach the slot writes it.
    std::size_t day = SIZE_MAX;
    quint32 timeKey = 0;
};

// Precondition: row.packCode holds a value, since it is dereferenced; rows with the same day,
// scales and pack code give the same key.
std::string goodsKey(const DaySummary::Row& row)
{
    return DaySummary::GoodsKey(row.day, row.scalesCode, *row.packCode);
}

// The goods rows to read, in the download's order: those where the chosen operator weighed,
// when one is chosen. How many registrations they give the view in `count`.
std::vector<const DaySummary::Row*> goodsRows(std::vector<const DaySummary::Row*> ordered,
                                              const std::optional<std::string>& chosen,
                                              std::size_t* count)
{
    std::unordered_set<std::string> weighed;
    *count = 0;
    for (const DaySummary::Row* row : ordered) {
        // With no operator chosen, only rows without an operator code add to the count; rows
        // without a pack code never add to it.
        if (row->packCode && (chosen ? row->operatorCode == chosen : !row->operatorCode)) {
            *count += static_cast<std::size_t>(row->figures.count());
            if (chosen) {
                weighed.insert(goodsKey(*row));
            }
        }
    }
    // Keeps the download order. Drops rows that are not goods rows and, when an operator is
    // chosen, the goods rows of a day, scales and pack where that operator has no row.
    std::erase_if(ordered, [&](const DaySummary::Row* row) {
        return !row->goodsRow() || (chosen && !weighed.contains(goodsKey(*row)));
    });
    return ordered;
}

} // namespace

FillControlResult BuildArchiveFillControl(Connection& connection,
                                          const std::vector<DaySummary::Row>& rows,
                                          const ArchiveQuery& query, const TableList& goods,
                                          const TableList& operators, const QString& chooserText,
                                          Progress& progress)
{
    FillControlResult result;
    std::optional<QByteArray> chosen;
    FillRows fill;
    QHash<QString, qint64> nominals;
    if (!FillRows::Start(connection, goods, operators, chooserText, &chosen, &fill, &nominals,
                         &result.error)) {
        return result;
    }
    const std::optional<std::string> chosenCode =
        chosen ? std::optional<std::string>(chosen->toStdString()) : std::nullopt;
    std::size_t count = 0;
    const std::vector<const DaySummary::Row*> ordered =
        goodsRows(ArchiveReports::InDownloadOrder(rows, query), chosenCode, &count);
    fill.reserve(count);
    progress.BeginProgress(static_cast<int>(qMin<std::size_t>(ordered.size(), INT_MAX)),
                           QStringLiteral("Контроль фасовки..."));
    std::vector<FirstSeen> firstSeen; // by slot
    std::size_t day = 0;
    for (std::size_t index = 0; index < ordered.size(); ++index) {
        const DaySummary::Row& row = *ordered[index];
        // day numbers each run of consecutive rows with the same day and scales: rows (d1, A),
        // (d1, A), (d1, B), (d2, A) get 0, 0, 1, 2.
        if (index > 0 && (row.day != ordered[index - 1]->day ||
                          row.scalesCode != ordered[index - 1]->scalesCode)) {
            ++day;
        }
        DaySamples::Reader reader(row.samples);
        DaySamples::Sample sample;
        std::optional<std::size_t> chosenIndex;
        std::optional<quint32> slot;
        while (reader.next(&sample)) {
            const DaySamples::Operator& who = reader.operators()[sample.operatorIndex];
            // The operator index belongs to this row's reader, so it is found again for each row.
            // The first sample whose operator has the chosen code sets it, and every sample before
            // that is skipped.
            if (chosen && !chosenIndex && who.code == *chosenCode) {
                chosenIndex = sample.operatorIndex;
            }
            if (chosen && chosenIndex != sample.operatorIndex) {
                continue;
            }
            // The slot is looked up once per row, with the first kept sample's pack name. That
            // name is used only for a new code, and firstSeen grows to cover the slot.
            if (!slot) {
                slot = fill.slotOf(*row.packCode, who.packName);
                firstSeen.resize(std::max<std::size_t>(firstSeen.size(), *slot + 1));
                if (firstSeen[*slot].day == SIZE_MAX) {
                    firstSeen[*slot] = {day, sample.timeKey};
                }
            }
            fill.add(*slot, sample.timeKey, sample.weightGr, sample.minGr, sample.maxGr);
        }
        if (reader.broken()) {
            // row.day counts days from the Unix epoch.
            result.error =
                QStringLiteral("Итоги архива по весам %1 за %2 повреждены; контроль фасовки "
                               "не построен. Обратитесь в службу поддержки.")
                    .arg(QString::fromStdString(row.scalesCode),
                         QDate(1970, 1, 1).addDays(row.day).toString(QStringLiteral("dd.MM.yyyy")));
            progress.EndProgress();
            return result;
        }
        // Progress and cancel are checked at rows 0, 256, 512 and so on.
        if (index % 256 == 0) {
            progress.AdvanceProgress(static_cast<int>(qMin<std::size_t>(index, INT_MAX)));
            if (progress.Cancelled()) {
                result.cancelled = true;
                progress.EndProgress();
                return result;
            }
        }
    }
    result = std::move(fill).judged(nominals);
    // The codes the catalogue lacks, between its codes and the registrations without a code, in
    // the order a pass over the registrations meets them (a unit's codes of a day were read one
    // after another).
    const auto added = [](const FillRow& row) { return !row.inCatalogue && !row.code.isEmpty(); };
    // In judged's rows the catalogue codes come first and the empty code comes last, so the
    // uncatalogued codes form one contiguous range. Ties on day and time fall back to the code.
    const auto begin = std::find_if(result.rows.begin(), result.rows.end(), added);
    const auto end = std::find_if_not(begin, result.rows.end(), added);
    std::sort(begin, end, [&firstSeen](const FillRow& left, const FillRow& right) {
        const FirstSeen& a = firstSeen[left.slot];
        const FirstSeen& b = firstSeen[right.slot];
        return a.day != b.day           ? a.day < b.day
               : a.timeKey != b.timeKey ? a.timeKey < b.timeKey
                                        : left.code < right.code;
    });
    progress.EndProgress();
    return result;
}
