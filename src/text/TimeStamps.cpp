/*
 * Reads datetime texts into milliseconds and sort keys. readFields checks the text and the
 * calendar. TimeStamp turns local time into epoch milliseconds through a LocalClock, which keeps
 * one UTC offset for each local hour in slots, so stamps in an hour it already holds skip Qt's
 * conversion. WallClock counts the fields as if no zone applied. SortKey reads only the fixed
 * nineteen-character form into seconds from 2000.
 */
#include "text/TimeStamps.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>

namespace TimeStamps {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 year, unsigned month, unsigned day)
{
    // Counts years from March, so a leap day falls at the end of the year.
    year -= month <= 2 ? 1 : 0;
    // Floor division, so years before 0 fall into the era below.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Months are counted from March: March is 0 and February is 11. (153·m+2)/5 gives the days
    // before month m.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. 719468 is this count for 1970-01-01: that date becomes
    // year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4·146097 + 135080 =
    // 719468, so the result is 0.
    return era * 146097 + static_cast<qint64>(dayOfEra) - 719468;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, because it indexes kDays directly.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

qint64 localMilliseconds(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime)
        .toMSecsSinceEpoch();
}

// Reads a run of minDigits..maxDigits decimal digits at `at`.
bool readNumber(std::string_view text, std::size_t& at, std::size_t minDigits,
                std::size_t maxDigits, int& value)
{
    std::size_t digits = 0;
    value = 0;
    // Stops after maxDigits, so "20245-01-01" reads the year 2024 and then fails, since the next
    // character is not '-'.
    while (at < text.size() && digits < maxDigits && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    return digits >= minDigits;
}

bool readChar(std::string_view text, std::size_t& at, char expected)
{
    if (at < text.size() && text[at] == expected) {
        ++at;
        return true;
    }
    return false;
}

} // namespace

LocalClock::LocalClock()
{
    // INT64_MIN marks an empty slot, because no real hour key reaches it.
    m_slots.fill({INT64_MIN, 0});
}

qint64 LocalClock::instant(int year, int month, int day, int hour, int minute, int second)
{
    const qint64 days =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const qint64 hourKey = days * 24 + hour;
    // A negative key before 1970 wraps to a large unsigned value but still gives an index below
    // kSlots.
    Slot& slot = m_slots[static_cast<std::size_t>(hourKey) % kSlots];
    if (slot.hourKey != hourKey) {
        // An hour with a clock change inside keeps no single offset: its stamps are
        // converted one by one.
        const qint64 hourStart = hourKey * 3600;
        // The offset is the local wall time minus UTC, measured at the hour's first and last
        // second. In UTC+3 both are 10800, and that value is cached.
        const qint64 first = hourStart - localMilliseconds(year, month, day, hour, 0, 0) / 1000;
        const qint64 last =
            hourStart + 3599 - localMilliseconds(year, month, day, hour, 59, 59) / 1000;
        // An hour whose offsets differ is still stored, with kUncached, so later stamps in that
        // hour skip these two probes and go to Qt one by one.
        slot = {hourKey, first == last ? static_cast<int>(first) : kUncached};
    }
    if (slot.offset == kUncached) {
        return localMilliseconds(year, month, day, hour, minute, second);
    }
    // For 10:15:30 local in UTC+3, this gives hourKey·3600 + 930 − 10800 seconds of UTC.
    const qint64 localSeconds = hourKey * 3600 + minute * 60 + second;
    return (localSeconds - slot.offset) * 1000;
}

namespace {

struct Fields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The fields of a datetime text that names a real calendar date and time of day.
std::optional<Fields> readFields(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    std::size_t at = 0;
    Fields fields;
    // The date may use short fields, so "2024-3-5" is read. A date alone leaves the time at
    // 00:00:00.
    if (!readNumber(text, at, 1, 4, fields.year) || !readChar(text, at, '-') ||
        !readNumber(text, at, 1, 2, fields.month) || !readChar(text, at, '-') ||
        !readNumber(text, at, 1, 2, fields.day)) {
        return std::nullopt;
    }
    if (at < text.size()) {
        if (text[at] != ' ') {
            return std::nullopt;
        }
        // Any number of blanks may stand between the date and the time.
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
        if (!readNumber(text, at, 1, 2, fields.hour) || !readChar(text, at, ':') ||
            !readNumber(text, at, 1, 2, fields.minute)) {
            return std::nullopt;
        }
        // Seconds are optional: "2024-03-05 9:03" reads second 0.
        if (readChar(text, at, ':') && !readNumber(text, at, 1, 2, fields.second)) {
            return std::nullopt;
        }
        if (at != text.size()) {
            return std::nullopt;
        }
    }
    // The month is checked before daysInMonth runs, by short-circuit, so kDays is indexed in
    // range. 29 February passes only in leap years.
    if (fields.year < 1 || fields.month < 1 || fields.month > 12 || fields.day < 1 ||
        fields.day > daysInMonth(fields.year, fields.month) || fields.hour > 23 ||
        fields.minute > 59 || fields.second > 59) {
        return std::nullopt;
    }
    return fields;
}

} // namespace

std::optional<qint64> TimeStamp(std::string_view text, LocalClock& clock)
{
    const std::optional<Fields> fields = readFields(text);
    if (!fields) {
        return std::nullopt;
    }
    return clock.instant(fields->year, fields->month, fields->day, fields->hour, fields->minute,
                         fields->second);
}

std::optional<qint64> WallClock(std::string_view text)
{
    const std::optional<Fields> fields = readFields(text);
    if (!fields) {
        return std::nullopt;
    }
    const qint64 days = daysFromCivil(fields->year, static_cast<unsigned>(fields->month),
                                      static_cast<unsigned>(fields->day));
    // No zone or clock change applies, so differences equal wall-clock differences: "1970-01-02
    // 00:00:01" gives 86401000.
    return ((days * 24 + fields->hour) * 60 + fields->minute) * 60000 + fields->second * 1000;
}

qint64 WallClockMidnight(int year, int month, int day)
{
    // Uses the same scale as WallClock, at 00:00:00.
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400000;
}

std::optional<qint64> TimeStamp(QStringView text)
{
    // A new clock for each call, so nothing is cached between calls.
    LocalClock clock;
    const QByteArray utf8 = text.toUtf8();
    return TimeStamp(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                     clock);
}

namespace {

// Two digits at the position, or -1.
int twoDigits(const char* text)
{
    // The caller ensures both bytes exist. Any byte that is not a digit yields -1.
    const int high = text[0] - '0';
    const int low = text[1] - '0';
    return high >= 0 && high <= 9 && low >= 0 && low <= 9 ? high * 10 + low : -1;
}

} // namespace

quint32 SortKey(std::string_view text)
{
    // Only the zero-padded form "YYYY-MM-DD HH:MM:SS" is read. Any other form has key 0.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return 0;
    }
    const char* digits = text.data();
    const int century = twoDigits(digits);
    const int yearInCentury = twoDigits(digits + 2);
    const int month = twoDigits(digits + 5);
    const int day = twoDigits(digits + 8);
    const int hour = twoDigits(digits + 11);
    const int minute = twoDigits(digits + 14);
    const int second = twoDigits(digits + 17);
    // A century below 20 rejects years before 2000.
    if (century < 20 || yearInCentury < 0 || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour < 0 || minute < 0 || second < 0) {
        return 0;
    }
    constexpr qint64 k2000 = 10957; // days from 1970-01-01 to 2000-01-01
    const qint64 days = daysFromCivil(century * 100 + yearInCentury, static_cast<unsigned>(month),
                                      static_cast<unsigned>(day)) -
                        k2000;
    const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    // The key counts seconds after 2000-01-01 00:00:00, so "2000-01-02 00:00:01" gives 86401. The
    // start of 2000 itself, and times more than about 136 years later, give 0.
    return seconds > 0 && seconds <= 0xFFFFFFFFLL ? static_cast<quint32>(seconds) : 0;
}

} // namespace TimeStamps
