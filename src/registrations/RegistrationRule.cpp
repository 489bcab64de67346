/*
 * Decides whether a registration is kept. The time stamp text goes through one digit parser for
 * UTF-8 and UTF-16 alike and is rounded to whole seconds. It is converted to local time only when
 * it lies within three days of the zero date-time.
 */
#include "registrations/RegistrationRule.h"

#include <QDateTime>

#include <climits>

namespace {

template <typename Char> qint64 wholeNumber(const Char* text, std::size_t size)
{
    std::size_t index = 0;
    const bool negative = size > 0 && text[0] == Char('-');
    if (size > 0 && (text[0] == Char('-') || text[0] == Char('+'))) {
        ++index;
    }
    // A bare sign or an empty text reads 0.
    if (index == size) {
        return 0;
    }
    // Accumulated as a negative number, whose range is the larger one.
    qint64 value = 0;
    for (; index < size; ++index) {
        // Through unsigned, a UTF-8 byte above 127 held in a signed char becomes a large code and
        // fails the digit test.
        const auto code = static_cast<unsigned>(text[index]);
        if (code < '0' || code > '9') {
            return 0;
        }
        const int digit = static_cast<int>(code - '0');
        // Checked before the step: value * 10 - digit must not pass LLONG_MIN. At
        // -922337203685477580 a digit 8 lands exactly on LLONG_MIN, while a 9 returns 0.
        if (value < (LLONG_MIN + digit) / 10) {
            return 0;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // LLONG_MIN has no positive counterpart, so 9223372036854775808 without a minus reads 0.
        if (value == LLONG_MIN) {
            return 0;
        }
        value = -value;
    }
    return value;
}

// 1899-12-30 00:00:00 UTC; no zone's offset takes the local zero date-time further than this.
constexpr qint64 kZeroDateTimeUtc = -2209161600;
constexpr qint64 kZoneReach = 3 * 86400;

bool isZeroDateTime(qint64 milliseconds)
{
    qint64 seconds = milliseconds / 1000;
    qint64 rest = milliseconds % 1000;
    // Floor division, then halves to even: -1500 ms gives seconds -2 with rest 500, and -2 is
    // even, so it stays; 1500 ms gives 1 with rest 500, odd, so it becomes 2.
    if (rest < 0) {
        --seconds;
        rest += 1000;
    }
    if (rest > 500 || (rest == 500 && (seconds & 1) != 0)) {
        ++seconds;
    }
    // Most time stamps are far from it: no local time to work out for them.
    if (seconds < kZeroDateTimeUtc - kZoneReach || seconds > kZeroDateTimeUtc + kZoneReach) {
        return false;
    }
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    return local.date() == QDate(1899, 12, 30) && local.time() == QTime(0, 0);
}

} // namespace

namespace RegistrationRule {

qint64 DateMilliseconds(std::string_view utf8)
{
    return wholeNumber(utf8.data(), utf8.size());
}

qint64 DateMilliseconds(QStringView text)
{
    return wholeNumber(text.utf16(), static_cast<std::size_t>(text.size()));
}

bool Accepts(qint32 weightGr, qint32 minGr, qint32 maxGr, qint64 dateMilliseconds)
{
    return weightGr != 0 && maxGr >= minGr && !isZeroDateTime(dateMilliseconds);
}

} // namespace RegistrationRule

bool IsValidRegistration(const TRegistration& registration)
{
    return RegistrationRule::Accepts(registration.WeightGr, registration.MinGr, registration.MaxGr,
                                     RegistrationRule::DateMilliseconds(registration.Date));
}
