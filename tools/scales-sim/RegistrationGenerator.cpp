#include "RegistrationGenerator.h"

#include "Json.h"

#include <charconv>
#include <cstdio>
#include <optional>

namespace {

using namespace std::chrono;

// splitmix64: small, fast and the same on every platform.
std::uint64_t mix(std::uint64_t value)
{
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

constexpr std::uint64_t kGoldenGamma = 0x9e3779b97f4a7c15ULL;

struct Limits {
    std::uint64_t minGr;
    std::uint64_t maxGr;
    std::uint64_t tareGr;
};

// The limits belong to the goods, not to the document: the same code always has the same ones.
Limits limitsOf(std::uint64_t packCode)
{
    const std::uint64_t hash = mix(packCode * kGoldenGamma);
    const std::uint64_t minGr = 200 + (hash % 19) * 50;
    return {minGr, minGr + 10 + (hash >> 8) % 41, 5 + (hash >> 16) % 36};
}

std::string dateTimeText(sys_seconds time)
{
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

// Reads `length` digits at `offset`; nothing if they are not all there.
std::optional<int> digits(std::string_view text, std::size_t offset, std::size_t length)
{
    if (text.size() < offset + length) {
        return std::nullopt;
    }
    int value = 0;
    const char* first = text.data() + offset;
    const auto [end, failure] = std::from_chars(first, first + length, value);
    if (failure != std::errc() || end != first + length) {
        return std::nullopt;
    }
    return value;
}

// The date at the start of `text`: "yyyy-mm-dd" or "dd.mm.yyyy".
std::optional<year_month_day> dateAt(std::string_view text)
{
    if (text.size() < 10) {
        return std::nullopt;
    }
    std::optional<int> yearValue;
    std::optional<int> monthValue;
    std::optional<int> dayValue;
    if (text[4] == '-' && text[7] == '-') {
        yearValue = digits(text, 0, 4);
        monthValue = digits(text, 5, 2);
        dayValue = digits(text, 8, 2);
    } else if (text[2] == '.' && text[5] == '.') {
        dayValue = digits(text, 0, 2);
        monthValue = digits(text, 3, 2);
        yearValue = digits(text, 6, 4);
    }
    if (!yearValue || !monthValue || !dayValue) {
        return std::nullopt;
    }
    const year_month_day date{year(*yearValue), month(static_cast<unsigned>(*monthValue)),
                              day(static_cast<unsigned>(*dayValue))};
    if (!date.ok()) {
        return std::nullopt;
    }
    return date;
}

} // namespace

RegistrationGenerator::RegistrationGenerator(RegistrationSettings settings)
    : m_settings(std::move(settings)), m_state(m_settings.seed),
      m_today(floor<days>(m_settings.start)), m_time(m_settings.start)
{
}

sys_seconds RegistrationGenerator::startFor(std::string_view fromDateTime)
{
    const std::optional<year_month_day> date = dateAt(fromDateTime);
    return sys_days(date.value_or(year_month_day{year(2023), month(5), day(17)})) + hours(8);
}

std::uint64_t RegistrationGenerator::random()
{
    m_state += kGoldenGamma;
    return mix(m_state);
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
    for (std::size_t index = 0; index < registrations && m_written < m_settings.count; ++index) {
        piece += m_written == 0 ? "\n" : ",\n";
        appendRegistration(piece);
    }
    if (m_written == m_settings.count) {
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

    const std::uint64_t packCode = 1 + random() % m_settings.goods;
    const std::uint64_t operatorCode = 1 + random() % m_settings.operators;
    const Limits limits = limitsOf(packCode);
    // Mostly within the limits; about one in fourteen under and as many over.
    const std::uint64_t kind = random() % 100;
    const std::uint64_t spread = random();
    std::uint64_t weightGr = limits.minGr + spread % (limits.maxGr - limits.minGr + 1);
    if (kind < 7) {
        weightGr = limits.minGr - 1 - spread % 30;
    } else if (kind >= 93) {
        weightGr = limits.maxGr + 1 + spread % 30;
    }

    const std::string pack = std::to_string(packCode);
    const std::string operatorText = std::to_string(operatorCode);
    piece += "{\"id\": " + std::to_string(m_written) +
             ", \"number\": " + std::to_string(m_numberToday) + ", \"datetime\": \"" +
             dateTimeText(m_time) + "\", \"scalesCode\": " + jsonString(m_settings.scalesCode) +
             ", \"packCode\": \"" + pack + "\", \"packName\": \"Товар " + pack +
             "\", \"operatorCode\": \"" + operatorText + "\", \"operatorName\": \"Оператор " +
             operatorText + "\", \"weightGr\": " + std::to_string(weightGr) +
             ", \"minGr\": " + std::to_string(limits.minGr) +
             ", \"maxGr\": " + std::to_string(limits.maxGr) +
             ", \"tareGr\": " + std::to_string(limits.tareGr) + "}";

    m_time += seconds(5 + random() % 86);
}
