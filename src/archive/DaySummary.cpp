#include "archive/DaySummary.h"

#include "storage/Progress.h"

#include <QTimeZone>

#include <climits>
#include <cstdint>
#include <initializer_list>

namespace DaySummary {

QByteArray zone()
{
    return QTimeZone::systemTimeZoneId();
}

void DayBuilder::add(std::string_view unit, std::string_view operatorCode,
                     std::string_view packCode, qint32 weightGr, qint32 minGr, qint32 maxGr,
                     std::string_view date)
{
    const std::optional<qint64> stamp = TimeStamps::TimeStamp(date, m_clock);
    group(unit, &operatorCode, &packCode).add(weightGr, minGr, maxGr, stamp);
    group(unit, nullptr, &packCode).add(weightGr, minGr, maxGr, stamp);
    group(unit, &operatorCode, nullptr).add(weightGr, minGr, maxGr, stamp);
}

GroupStatistics::Accumulator& DayBuilder::group(std::string_view unit,
                                                const std::string_view* operatorCode,
                                                const std::string_view* packCode)
{
    // The parts with their lengths, a missing one marked apart: no two groups share a key.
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
        Row row;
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

Outcome Read(Store& store, qint64 fromMs, qint64 toMs, Progress& progress, std::vector<Row>* rows)
{
    Outcome outcome;
    const qint64 fromDay = dayOf(fromMs);
    const qint64 toDay = dayOf(toMs);
    if (toDay <= fromDay) {
        return outcome;
    }
    const QByteArray zoneName = zone();
    bool snapshot = false;
    const auto end = [&](bool failed) {
        if (snapshot) {
            store.endSnapshot(false);
        }
        if (failed) {
            outcome.error = store.fault();
        }
        outcome.cancelled = outcome.error.isEmpty();
        progress.EndProgress();
        return outcome;
    };
    progress.BeginProgress(static_cast<int>(qMin<qint64>(toDay - fromDay, INT_MAX)),
                           QStringLiteral("Подсчет итогов архива по дням..."));
    // Each day is built and kept in a transaction of its own, so that an import waits for one
    // day at most.
    std::unordered_set<qint64> built;
    if (store.writable()) {
        if (!store.builtDays(fromDay, toDay, zoneName, &built)) {
            return end(true);
        }
        for (qint64 day = fromDay; day < toDay; ++day) {
            bool has = false;
            if (!built.contains(day) &&
                (!store.hasRegistrations(day, &has) || (has && !store.keepDay(day, zoneName)))) {
                return end(true);
            }
            progress.StepProgress();
            if (progress.Cancelled()) {
                return end(false);
            }
        }
    }
    // One snapshot for the rows read: a day an import added to meanwhile (or every day, where
    // nothing may be kept) is built here from the same snapshot.
    snapshot = store.beginSnapshot();
    built.clear();
    if (!snapshot || !store.builtDays(fromDay, toDay, zoneName, &built)) {
        return end(true);
    }
    for (qint64 day = fromDay; day < toDay; ++day) {
        bool has = false;
        if (!built.contains(day) &&
            (!store.hasRegistrations(day, &has) || (has && !store.buildDay(day, rows)))) {
            return end(true);
        }
        progress.KeepAnswering();
        if (progress.Cancelled()) {
            return end(false);
        }
    }
    if (!store.readKept(fromDay, toDay, zoneName, rows)) {
        return end(true);
    }
    snapshot = false;
    if (!store.endSnapshot(true)) {
        return end(true);
    }
    progress.EndProgress();
    return outcome;
}

Outcome KeepMissing(Store& store, qint64 fromDay, qint64 toDay, int most)
{
    Outcome outcome;
    const QByteArray zoneName = zone();
    std::unordered_set<qint64> built;
    if (!store.writable() || !store.builtDays(fromDay, toDay, zoneName, &built)) {
        return outcome;
    }
    for (qint64 day = toDay - 1; day >= fromDay && most > 0; --day) {
        bool has = false;
        if (built.contains(day)) {
            continue;
        }
        if (!store.hasRegistrations(day, &has) || (has && !store.keepDay(day, zoneName))) {
            outcome.error = store.fault();
            return outcome;
        }
        most -= has ? 1 : 0;
    }
    return outcome;
}

} // namespace DaySummary
