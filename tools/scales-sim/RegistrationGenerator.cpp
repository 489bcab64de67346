/*
 * Streams a registrations JSON document in bounded memory. next() opens the array on its first
 * call, appends up to the requested number of registrations through appendRegistration, and closes
 * the array once the configured count is written. Each registration advances a seeded SplitMix and
 * a simulated clock, so identical settings give identical output. startFor picks the time of the
 * first registration from a request parameter.
 */
#include "RegistrationGenerator.h"

#include "Digits.h"

#include <charconv>
#include <optional>

namespace {

using namespace std::chrono;

// The date at the start of `text`: "yyyy-mm-dd" or "dd.mm.yyyy".
std::optional<year_month_day> dateAt(std::string_view text)
{
    // Both accepted layouts are exactly ten characters long, so shorter text cannot hold a date.
    if (text.size() < 10) {
        return std::nullopt;
    }
    std::optional<int> yearValue;
    std::optional<int> monthValue;
    std::optional<int> dayValue;
    // The separators pick the layout: "yyyy-mm-dd" reads the year at 0, month at 5 and day at 8,
    // while "dd.mm.yyyy" reads the day at 0, month at 3 and year at 6.
    if (text[4] == '-' && text[7] == '-') {
        yearValue = DigitsAt(text, 0, 4);
        monthValue = DigitsAt(text, 5, 2);
        dayValue = DigitsAt(text, 8, 2);
    } else if (text[2] == '.' && text[5] == '.') {
        dayValue = DigitsAt(text, 0, 2);
        monthValue = DigitsAt(text, 3, 2);
        yearValue = DigitsAt(text, 6, 4);
    }
    if (!yearValue || !monthValue || !dayValue) {
        return std::nullopt;
    }
    const year_month_day date{year(*yearValue), month(static_cast<unsigned>(*monthValue)),
                              day(static_cast<unsigned>(*dayValue))};
    // Rejects impossible dates, such as month 13 or day 31 in a 30-day month.
    if (!date.ok()) {
        return std::nullopt;
    }
    return date;
}

} // namespace

RegistrationGenerator::RegistrationGenerator(RegistrationSettings settings)
    : m_settings(std::move(settings)), m_random(m_settings.seed),
      m_today(floor<days>(m_settings.start)), m_time(m_settings.start)
{
}

sys_seconds RegistrationGenerator::startFor(std::string_view fromDateTime)
{
    const std::optional<year_month_day> date = dateAt(fromDateTime);
    return sys_days(date.value_or(year_month_day{year(2023), month(5), day(17)})) + hours(8);
}

bool RegistrationGenerator::next(std::string& piece, std::size_t registrations)
{
    if (m_closed) {
        return false;
    }
    if (!m_opened) {
        piece += "{\"reportTable\": [";
        m_opened = true;
    }
    // Stops early once the count is reached, so the last piece may hold fewer registrations than
    // requested.
    for (std::size_t index = 0; index < registrations && m_written < m_settings.count; ++index) {
        piece += m_written == 0 ? "\n" : ",\n";
        appendRegistration(piece);
    }
    if (m_written == m_settings.count) {
        // A count of zero gives an empty array; otherwise the closing bracket goes on its own line
        // after the last registration.
        piece += m_written == 0 ? "]}\n" : "\n]}\n";
        m_closed = true;
    }
    return true;
}

void RegistrationGenerator::appendRegistration(std::string& piece)
{
    ++m_written;
    // "number" counts the registrations of the day, as the unit's own counter does.
    if (floor<days>(m_time) != m_today) {
        m_today = floor<days>(m_time);
        m_numberToday = 0;
    }
    ++m_numberToday;

    const RegistrationDraw draw =
        drawRegistration(m_random, m_settings.goods, m_settings.operators);
    appendRegistrationText(piece, m_written, m_numberToday, m_time, m_settings.scalesCode, draw);

    // Gaps run from 5 to 90 seconds, because next() % 86 gives 0..85.
    m_time += seconds(5 + m_random.next() % 86);
}
