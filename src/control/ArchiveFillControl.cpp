#include "control/ArchiveFillControl.h"

#include "archive/ArchiveReports.h"
#include "control/FillRows.h"
#include "storage/Progress.h"

#include <QDate>

#include <algorithm>
#include <climits>

namespace {

// A goods code's registrations of one unit on one day, of the chosen operator or of all.
struct Goods {
    const std::string* code = nullptr;
    std::string firstName; // of the first registration
    std::vector<DaySamples::Sample> samples;
};

// Whether the samples could be read whole; those of the chosen operator in `goods`.
bool decode(const DaySummary::Row& row, const std::optional<QByteArray>& chosen, Goods* goods)
{
    DaySamples::Reader reader(row.samples);
    DaySamples::Sample sample;
    std::optional<std::size_t> chosenIndex;
    while (reader.next(&sample)) {
        const std::vector<DaySamples::Operator>& operators = reader.operators();
        if (chosen && !chosenIndex &&
            operators[sample.operatorIndex].code ==
                std::string_view(chosen->constData(), chosen->size())) {
            chosenIndex = sample.operatorIndex;
        }
        if (!chosen || chosenIndex == sample.operatorIndex) {
            if (goods->samples.empty()) {
                goods->firstName = operators[sample.operatorIndex].packName;
            }
            goods->samples.push_back(sample);
        }
    }
    goods->code = &*row.packCode;
    return !reader.broken();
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
    std::vector<const DaySummary::Row*> ordered = ArchiveReports::InDownloadOrder(rows, query);
    std::erase_if(ordered,
                  [](const DaySummary::Row* row) { return row->operatorCode || !row->packCode; });
    progress.BeginProgress(static_cast<int>(qMin<std::size_t>(ordered.size(), INT_MAX)),
                           QStringLiteral("Контроль фасовки..."));
    // A unit's day at a time: the codes new to the view take their rows in the order of their
    // first registrations, as a pass over the day's registrations would meet them.
    std::vector<Goods> day;
    for (std::size_t first = 0; first < ordered.size();) {
        std::size_t last = first;
        day.clear();
        for (; last < ordered.size() && ordered[last]->day == ordered[first]->day &&
               ordered[last]->scalesCode == ordered[first]->scalesCode;
             ++last) {
            Goods& read = day.emplace_back();
            if (!decode(*ordered[last], chosen, &read)) {
                result.error =
                    QStringLiteral("Итоги архива по весам %1 за %2 повреждены; контроль фасовки "
                                   "не построен. Обратитесь в службу поддержки.")
                        .arg(QString::fromStdString(ordered[last]->scalesCode),
                             QDate(1970, 1, 1)
                                 .addDays(ordered[last]->day)
                                 .toString(QStringLiteral("dd.MM.yyyy")));
                progress.EndProgress();
                return result;
            }
        }
        std::erase_if(day, [](const Goods& read) { return read.samples.empty(); });
        std::sort(day.begin(), day.end(), [](const Goods& left, const Goods& right) {
            return left.samples.front().timeKey != right.samples.front().timeKey
                       ? left.samples.front().timeKey < right.samples.front().timeKey
                       : *left.code < *right.code;
        });
        for (const Goods& read : day) {
            const quint32 slot = fill.slotOf(*read.code, read.firstName);
            for (const DaySamples::Sample& sample : read.samples) {
                fill.add(slot, sample.timeKey, sample.weightGr, sample.minGr, sample.maxGr);
            }
        }
        progress.AdvanceProgress(static_cast<int>(qMin<std::size_t>(last, INT_MAX)));
        if (progress.Cancelled()) {
            result.cancelled = true;
            progress.EndProgress();
            return result;
        }
        first = last;
    }
    result = std::move(fill).judged(nominals);
    progress.EndProgress();
    return result;
}
