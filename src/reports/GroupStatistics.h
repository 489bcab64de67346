#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The figures of a group of registrations (rows of reportTable taken in key order) as the
// summary reports show them. All rounding is exact integer arithmetic with halves to even.
namespace GroupStatistics {

// Turns local wall-clock times into real instants. The offset from UTC is looked up once per
// local date and hour and kept, so that a million time stamps cost a million digit parses
// rather than a million time-zone lookups. One per report run; not shared between threads.
class LocalClock {
public:
    LocalClock();

    // Milliseconds since 1970-01-01 00:00:00 UTC of a valid local date and time.
    qint64 instant(int year, int month, int day, int hour, int minute, int second);

private:
    static constexpr int kUncached = INT32_MIN;
    // Direct-mapped by hour: hours that share a slot are ten days apart or more, which
    // registrations in key order seldom interleave.
    static constexpr std::size_t kSlots = 256;
    struct Slot {
        qint64 hourKey;
        int offset; // seconds, local minus UTC; kUncached for an hour with a clock change
    };
    std::array<Slot, kSlots> m_slots;
};

// The time stamp of a datetime text "yyyy-mm-dd hh:nn:ss" (hyphens in the date, colons in the
// time; the time, or only its seconds, may be missing: a date alone is its midnight) as
// milliseconds since the epoch of the local date and time; no value when the text cannot be
// read as a real date and time.
std::optional<qint64> TimeStamp(std::string_view utf8, LocalClock& clock);
std::optional<qint64> TimeStamp(QStringView text);

// Gaps between consecutive time-stamped registrations of a group count as work when they
// are at most this long.
inline constexpr qint64 kLongestWorkGapSeconds = 60;

// The running figures of one group, fed in key order.
class Accumulator {
public:
    // One registration; NULL weights are passed as 0. Without a time stamp it takes part in
    // the counts but not in the work time.
    void add(qint64 weightGr, qint64 minGr, qint64 maxGr, std::optional<qint64> stampMs);

    qint64 count() const { return m_count; }
    qint64 sumGr() const { return m_sumGr; }
    qint64 underCount() const { return m_under; }
    qint64 overCount() const { return m_over; }
    qint64 workSeconds() const { return m_workSeconds; }

private:
    qint64 m_count = 0;
    qint64 m_sumGr = 0;
    qint64 m_under = 0;
    qint64 m_over = 0;
    qint64 m_workSeconds = 0;
    bool m_started = false; // a time-stamped registration has been seen
    qint64 m_lastStampMs = 0;
};

// numerator / denominator rounded to a whole number, halves to even; denominator > 0.
qint64 RoundedQuotient(qint64 numerator, qint64 denominator);

// A count of hundredths in its shortest decimal form with the locale's decimal separator:
// 150 → "1,5", 312 → "3,12", 100 → "1", 0 → "0".
QString HundredthsText(qint64 hundredths);

// count of n as a percentage with two decimals: 1 of 3 → "33,33", 1 of 32 → "3,12".
QString PercentText(qint64 count, qint64 n);

// The work time per registration in whole seconds.
qint64 SecondsPerRegistration(qint64 workSeconds, qint64 n);

// The work time per registration in minutes with two decimals, taken from the whole seconds.
QString MinutesText(qint64 workSeconds, qint64 n);

// The work time in hours with two decimals: 5400 s → "1,5".
QString HoursText(qint64 workSeconds);

// The average weight rounded to a whole gram, as a kilogram text.
QString AverageWeightText(qint64 sumGr, qint64 n);

} // namespace GroupStatistics
