/*
 * Builds, keeps and reads per-day summary rows of the archive. DayBuilder sums each registration
 * into three groups of its unit and day (operator with goods, operator alone, goods alone) and
 * packs fill-control samples into the goods row. keepDays stores summaries for days that have none
 * under the current zone name. Read gathers a period's rows inside one store snapshot, building in
 * memory any day not yet kept. SampleSlots lets stored sample bytes be put back onto the goods
 * rows by day, unit and goods code.
 */
#include "archive/DaySummary.h"

#include "storage/Progress.h"

#include <QTimeZone>

#include <climits>
#include <cstdint>
#include <initializer_list>

namespace DaySummary {

// The form number is part of the name, so builtDays and readKept, which take the name, do not
// match rows kept under another system zone or another form.
QByteArray zone()
{
    // The second form carries the samples.
    return QTimeZone::systemTimeZoneId() + " 2";
}

void DayBuilder::add(std::string_view unit, std::string_view operatorCode,
                     std::string_view packCode, std::string_view packName, qint32 weightGr,
                     qint32 minGr, qint32 maxGr, std::string_view date)
{
    // The time is parsed once with the builder's clock and shared by all three groups.
    const std::optional<qint64> stamp = TimeStamps::TimeStamp(date, m_clock);
    (*m_rows)[group(unit, &operatorCode, &packCode)].figures.add(weightGr, minGr, maxGr, stamp);
    (*m_rows)[group(unit, &operatorCode, nullptr)].figures.add(weightGr, minGr, maxGr, stamp);
    const std::size_t goods = group(unit, nullptr, &packCode);
    (*m_rows)[goods].figures.add(weightGr, minGr, maxGr, stamp);
    // Only the goods group gets samples. m_samples[goods] keeps its operator list and previous
    // sample across all of that row's registrations.
    m_samples[goods].add((*m_rows)[goods].samples, operatorCode, packName,
                         {0, TimeStamps::SortKey(date), weightGr, minGr, maxGr});
}

std::size_t DayBuilder::group(std::string_view unit, const std::string_view* operatorCode,
                              const std::string_view* packCode)
{
    // The parts with their lengths, a missing one marked apart: no two groups share a key.
    m_key.clear();
    // Unit "A" with no operator and goods "7" gives the key: length 1, "A", 0xFFFFFFFF, length 1,
    // "7". Without the marker, a missing operator and an empty one would share a key.
    for (const std::string_view* part :
         std::initializer_list<const std::string_view*>{&unit, operatorCode, packCode}) {
        const std::uint32_t length =
            part != nullptr ? static_cast<std::uint32_t>(part->size()) : UINT32_MAX;
        m_key.append(reinterpret_cast<const char*>(&length), sizeof length);
        if (part != nullptr) {
            m_key.append(*part);
        }
    }
    // A new key gets the next row index, and the row is pushed right after, so the index points at
    // it.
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
    return found->second;
}

std::string GoodsKey(qint64 day, std::string_view unit, std::string_view packCode)
{
    // Raw bytes of the day and of the unit's length, in native byte order; the length separates
    // the unit from the goods code, which runs to the end.
    std::string key(reinterpret_cast<const char*>(&day), sizeof day);
    const auto length = static_cast<std::uint32_t>(unit.size());
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(unit);
    key.append(packCode);
    return key;
}

// Only goods rows carry samples, so only they are indexed.
SampleSlots::SampleSlots(std::vector<Row>& rows) : m_rows(rows)
{
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (rows[index].goodsRow()) {
            m_index.emplace(
                GoodsKey(rows[index].day, rows[index].scalesCode, *rows[index].packCode), index);
        }
    }
}

void SampleSlots::set(qint64 day, std::string_view unit, std::string_view packCode,
                      std::string samples)
{
    const auto found = m_index.find(GoodsKey(day, unit, packCode));
    // Samples whose key has no goods row are dropped.
    if (found != m_index.end()) {
        m_rows[found->second].samples = std::move(samples);
    }
}

namespace {

// Builds and keeps at most `most` of the days from `fromDay` up to `toDay` that have
// registrations but no rows of `zone`, the latest first, each in a transaction of its own (an
// import waits for one day at most); a step of `progress`, when given, per day.
Outcome keepDays(Store& store, qint64 fromDay, qint64 toDay, const QByteArray& zone, int most,
                 Progress* progress)
{
    Outcome outcome;
    std::unordered_set<qint64> built;
    if (!store.builtDays(fromDay, toDay, zone, &built)) {
        outcome.error = store.fault();
        return outcome;
    }
    // Latest day first. `most` is reduced only by days that had registrations, so empty days and
    // days already built use none of the allowance.
    for (qint64 day = toDay - 1; day >= fromDay && most > 0; --day) {
        bool has = false;
        if (!built.contains(day) &&
            (!store.hasRegistrations(day, &has) || (has && !store.keepDay(day, zone)))) {
            outcome.error = store.fault();
            return outcome;
        }
        most -= has ? 1 : 0;
        // Stop is checked after each day, so days finished before a stop stay kept.
        if (progress != nullptr) {
            progress->StepProgress();
            if (progress->Cancelled()) {
                outcome.cancelled = true;
                return outcome;
            }
        }
    }
    return outcome;
}

} // namespace

Outcome Read(Store& store, qint64 fromMs, qint64 toMs, bool samples, Progress& progress,
             std::vector<Row>* rows)
{
    Outcome outcome;
    const qint64 fromDay = dayOf(fromMs);
    const qint64 toDay = dayOf(toMs);
    // toDay is exclusive: an empty or reversed period returns success with no rows.
    if (toDay <= fromDay) {
        return outcome;
    }
    const QByteArray zoneName = zone();
    bool snapshot = false;
    // A fault in the user's words, or none for a stop.
    const auto end = [&](const QString& error) {
        if (snapshot) {
            store.endSnapshot(false);
        }
        outcome.error = error;
        outcome.cancelled = error.isEmpty();
        progress.EndProgress();
        return outcome;
    };
    // One progress step per day; with a writable store, keepDays takes those steps from the last
    // day back to the first.
    progress.BeginProgress(static_cast<int>(qMin<qint64>(toDay - fromDay, INT_MAX)),
                           QStringLiteral("Подсчет итогов архива по дням..."));
    // Only a writable store keeps missing days first; otherwise every unbuilt day is built in
    // memory below.
    if (store.writable()) {
        const Outcome kept = keepDays(store, fromDay, toDay, zoneName, INT_MAX, &progress);
        if (!kept.ok() || kept.cancelled) {
            return end(kept.error);
        }
    }
    // One snapshot for the rows read: a day an import added to meanwhile (or every day, where
    // nothing may be kept) is built here from the same snapshot.
    snapshot = store.beginSnapshot();
    std::unordered_set<qint64> built;
    // Built days are read again inside the snapshot, which may differ from what keepDays saw.
    if (!snapshot || !store.builtDays(fromDay, toDay, zoneName, &built)) {
        return end(store.fault());
    }
    for (qint64 day = fromDay; day < toDay; ++day) {
        bool has = false;
        const std::size_t first = rows->size();
        if (!built.contains(day) &&
            (!store.hasRegistrations(day, &has) || (has && !store.buildDay(day, rows)))) {
            return end(store.fault());
        }
        // When samples are not wanted, the rows just built lose theirs, matching the rows readKept
        // returns with `samples` false.
        for (std::size_t index = first; !samples && index < rows->size(); ++index) {
            (*rows)[index].samples = std::string();
        }
        progress.KeepAnswering();
        if (progress.Cancelled()) {
            return end(QString());
        }
    }
    // Kept rows are appended after the built ones, so `rows` is not in day order; InDownloadOrder
    // sorts it.
    if (!store.readKept(fromDay, toDay, zoneName, samples, rows)) {
        return end(store.fault());
    }
    // Cleared first, so that if ending the snapshot fails, `end` does not end it a second time.
    snapshot = false;
    if (!store.endSnapshot(true)) {
        return end(store.fault());
    }
    progress.EndProgress();
    return outcome;
}

Outcome KeepMissing(Store& store, qint64 fromDay, qint64 toDay, int most)
{
    // A store that cannot be written keeps nothing, and that counts as success.
    return store.writable() ? keepDays(store, fromDay, toDay, zone(), most, nullptr) : Outcome();
}

} // namespace DaySummary
