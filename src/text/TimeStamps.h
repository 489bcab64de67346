#pragma once

#include <QStringView>
#include <QtGlobal>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Registrations' datetime texts read as real instants of the computer's time zone, or as the
// zone-free wall-clock times they show.
namespace TimeStamps {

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

// The same text's wall-clock time read as if it were UTC: the date and time the text shows,
// the same number in every time zone, with no instant skipped or shown twice by a clock change.
std::optional<qint64> WallClock(std::string_view utf8);
// The wall-clock time, read the same way, of a date's midnight.
qint64 WallClockMidnight(int year, int month, int day);

// The seconds from 2000-01-01 00:00:00 to the time "yyyy-mm-dd hh:nn:ss": a number that sorts
// as the time does. 0 for any other text, or a time before 2000.
quint32 SortKey(std::string_view text);

} // namespace TimeStamps
