#pragma once

#include "archive/DaySamples.h"
#include "reports/GroupStatistics.h"
#include "storage/Outcome.h"
#include "text/TimeStamps.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Progress;

// The report figures of each day of the archive, kept beside its registrations (in the file,
// FileSummary; on the server, ServerSummary): a month's report reads some thousands of these
// rows instead of millions of registrations. A day's rows are built from its registrations the
// first time a report asks for it, and whatever adds registrations to a day forgets its rows
// in its own transaction, so that they are never behind the registrations. The work times
// count real seconds across clock changes, as the reports do, in the console's time zone:
// rows built in another zone are built again.
namespace DaySummary {

inline constexpr qint64 kDayMs = 86400000;

// The day of an archive key (ArchiveTime): whole wall-clock days since 1970-01-01.
inline qint64 dayOf(qint64 ms)
{
    return ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
}

// The registrations' columns a day's rows are built from, in the order DayColumn numbers them.
inline constexpr const char* kDayColumns =
    "rawDate, ms, scalesCode, operatorCode, packCode, packName, weightGr, minGr, maxGr";
enum DayColumn {
    RawDate,
    Ms,
    ScalesCode,
    OperatorCode,
    PackCode,
    PackName,
    WeightGr,
    MinGr,
    MaxGr
};

// The zone the rows are built in, with the form of the rows: rows of another zone, or of an
// earlier form (without the samples), are built again.
QByteArray zone();

// A unit's figures of a day for an operator and a goods code, for a goods code whatever the
// operator and for an operator whatever the goods.
struct Row {
    qint64 day = 0;
    std::string scalesCode;
    std::optional<std::string> operatorCode; // none: every operator
    std::optional<std::string> packCode;     // none: every goods code
    GroupStatistics::Accumulator figures;
    // A goods code's row whatever the operator: its registrations (DaySamples), where read.
    std::string samples;

    // Whether this is a goods code's row whatever the operator: the row each of the unit's
    // registrations of the day is counted in exactly once, and the one that keeps the samples.
    bool goodsRow() const { return !operatorCode && packCode.has_value(); }
};

// The rows of one day, fed its registrations in the archive's order (time, unit, regId).
class DayBuilder {
public:
    DayBuilder(qint64 day, std::vector<Row>* rows) : m_day(day), m_rows(rows) {}

    // `date`: the datetime text the report list would show.
    void add(std::string_view unit, std::string_view operatorCode, std::string_view packCode,
             std::string_view packName, qint32 weightGr, qint32 minGr, qint32 maxGr,
             std::string_view date);

private:
    // The row's place in `m_rows`, added when new.
    std::size_t group(std::string_view unit, const std::string_view* operatorCode,
                      const std::string_view* packCode);

    qint64 m_day;
    std::vector<Row>* m_rows;
    TimeStamps::LocalClock m_clock;
    std::string m_key;
    std::unordered_map<std::string, std::size_t> m_index;
    std::unordered_map<std::size_t, DaySamples::Writer> m_samples; // by row
};

// A key of a unit's goods code on a day that no two such share.
std::string GoodsKey(qint64 day, std::string_view unit, std::string_view packCode);

// The goods codes' rows (whatever the operator) of a list, found to be given their samples.
class SampleSlots {
public:
    explicit SampleSlots(std::vector<Row>& rows);
    void set(qint64 day, std::string_view unit, std::string_view packCode, std::string samples);

private:
    std::vector<Row>& m_rows;
    std::unordered_map<std::string, std::size_t> m_index;
};

// Where the rows are kept, and the registrations they are built from.
class Store {
public:
    virtual ~Store() = default;

    // Whether this connection may keep what it builds.
    virtual bool writable() = 0;
    // The days from `fromDay` up to `toDay` whose rows are built in `zone`.
    virtual bool builtDays(qint64 fromDay, qint64 toDay, const QByteArray& zone,
                           std::unordered_set<qint64>* days) = 0;
    virtual bool hasRegistrations(qint64 day, bool* has) = 0;
    // Builds a day and keeps its rows, in a transaction of its own that nothing adds to the
    // day's registrations meanwhile.
    virtual bool keepDay(qint64 day, const QByteArray& zone) = 0;
    // What follows up to endSnapshot() reads one state of the archive.
    virtual bool beginSnapshot() = 0;
    virtual bool buildDay(qint64 day, std::vector<Row>* rows) = 0;
    // With `samples`, the goods codes' rows carry their registrations.
    virtual bool readKept(qint64 fromDay, qint64 toDay, const QByteArray& zone, bool samples,
                          std::vector<Row>* rows) = 0;
    virtual bool endSnapshot(bool commit) = 0;
    // The last fault in the user's words; empty when the user stopped it.
    virtual QString fault() = 0;
};

// Every row of the days from `fromMs` up to `toMs` (midnights), built and kept first where
// missing or out of date. Where the connection may not write, the missing days are built
// without being kept. With `samples`, the goods codes' rows carry their registrations. The
// progress has a step per day.
Outcome Read(Store& store, qint64 fromMs, qint64 toMs, bool samples, Progress& progress,
             std::vector<Row>* rows);

// Builds and keeps at most `most` of the days from `fromDay` up to `toDay` that have
// registrations but no rows of this zone, the latest first, so that a month's first report
// finds them ready. Nothing where the connection may not write.
Outcome KeepMissing(Store& store, qint64 fromDay, qint64 toDay, int most);

} // namespace DaySummary
