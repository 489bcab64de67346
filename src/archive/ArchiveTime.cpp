/*
 * Converts archive time keys, which are milliseconds of wall-clock time counted as if UTC, to and
 * from "yyyy-mm-dd hh:mm:ss" text. Reading and midnights go through TimeStamps. text splits a key
 * into days and seconds with floor division, turns the days into a calendar date with
 * civilFromDays and writes the digits into the object's own buffer.
 */
#include "archive/ArchiveTime.h"

#include "text/TimeStamps.h"

#include <QDate>

#include <cstdio>
#include <cstring>

namespace {

struct Civil {
    qint64 year;
    unsigned month;
    unsigned day;
};

// The date of a count of days since 1970-01-01, in the proleptic Gregorian calendar.
Civil civilFromDays(qint64 days)
{
    // Shifts the epoch to 0000-03-01 so that each year starts in March and its leap day falls
    // last; an era is a 400-year cycle of 146097 days. Day 0 becomes 719468, giving era 4,
    // dayOfEra 135080, yearOfEra 369, dayOfYear 306, monthIndex 10, and so 1970-01-01.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    return {static_cast<qint64>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

qint64 floorDiv(qint64 value, qint64 divisor)
{
    // Rounds toward negative infinity so that keys before 1970 fall on the right day: floorDiv(-1,
    // 1000) is -1, not 0.
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

} // namespace

qint64 ArchiveTime::read(std::string_view text)
{
    const std::optional<qint64> ms = TimeStamps::WallClock(text);
    return ms ? *ms : kNoTime;
}

qint64 ArchiveTime::midnight(const QDate& day)
{
    return TimeStamps::WallClockMidnight(day.year(), day.month(), day.day());
}

std::string_view ArchiveTime::text(qint64 ms)
{
    if (ms == kNoTime) {
        return {};
    }
    const qint64 local = floorDiv(ms, 1000);
    const qint64 days = floorDiv(local, 86400);
    const qint64 second = local - days * 86400;
    const Civil date = civilFromDays(days);
    // Outside four-digit years the key itself is written as digits.
    if (date.year < 0 || date.year > 9999) {
        const int length = std::snprintf(m_text, sizeof m_text, "%lld", static_cast<long long>(ms));
        return {m_text, static_cast<std::size_t>(length)}; // read from no text
    }
    // By hand: a million of them are written for a large import.
    const auto put = [this](int at, qint64 value, int digits) {
        for (int index = digits - 1; index >= 0; --index) {
            m_text[at + index] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    // The template supplies the separators; put then overwrites each digit field from right to
    // left.
    std::memcpy(m_text, "0000-00-00 00:00:00", 19);
    put(0, date.year, 4);
    put(5, date.month, 2);
    put(8, date.day, 2);
    put(11, second / 3600, 2);
    put(14, second / 60 % 60, 2);
    put(17, second % 60, 2);
    return {m_text, 19};
}
