/*
 * Turns a seeded generator into registration contents and text. drawRegistration takes goods and
 * operator codes and a weight from a SplitMix. limitsOf derives each goods item's limits from its
 * code alone, and appendRegistrationText formats one JSON object, using dateTimeText for the time.
 * Each registration draws from the generator in a fixed order, so changing that order changes
 * every later registration for the same seed.
 */
#include "RegistrationText.h"

#include "Json.h"

#include <cstdio>

namespace {

using namespace std::chrono;

constexpr std::uint64_t kGoldenGamma = 0x9e3779b97f4a7c15ULL;

struct Limits {
    std::uint64_t minGr;
    std::uint64_t maxGr;
    std::uint64_t tareGr;
};

// The limits belong to the goods, not to the document: the same code always has the same ones.
Limits limitsOf(std::uint64_t packCode)
{
    // Hashing the code instead of drawing keeps the limits independent of the generator's state.
    // minGr lands in 200..1100 in steps of 50, maxGr is minGr+10..minGr+50, and the tare is 5..40.
    const std::uint64_t hash = mixBits(packCode * kGoldenGamma);
    const std::uint64_t minGr = 200 + (hash % 19) * 50;
    return {minGr, minGr + 10 + (hash >> 8) % 41, 5 + (hash >> 16) % 36};
}

} // namespace

std::uint64_t mixBits(std::uint64_t value)
{
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

std::uint64_t SplitMix::next()
{
    // Adds a fixed increment to the state and returns it mixed, so the seed alone fixes the whole
    // sequence.
    m_state += kGoldenGamma;
    return mixBits(m_state);
}

RegistrationDraw drawRegistration(SplitMix& random, std::uint64_t goods, std::uint64_t operators)
{
    RegistrationDraw draw;
    // goods and operators must be at least 1; the modulo maps each draw into 1..goods.
    draw.packCode = 1 + random.next() % goods;
    draw.operatorCode = 1 + random.next() % operators;
    const Limits limits = limitsOf(draw.packCode);
    draw.minGr = limits.minGr;
    draw.maxGr = limits.maxGr;
    draw.tareGr = limits.tareGr;
    // Mostly within the limits; about one in fourteen under and as many over.
    const std::uint64_t kind = random.next() % 100;
    // spread is drawn even when kind sends the weight outside the limits, so every registration
    // takes exactly four draws.
    const std::uint64_t spread = random.next();
    draw.weightGr = limits.minGr + spread % (limits.maxGr - limits.minGr + 1);
    if (kind < 7) {
        // minGr is at least 200, so subtracting up to 30 cannot wrap the unsigned weight: minGr
        // 200 gives 171..199.
        draw.weightGr = limits.minGr - 1 - spread % 30;
    } else if (kind >= 93) {
        draw.weightGr = limits.maxGr + 1 + spread % 30;
    }
    return draw;
}

std::string dateTimeText(sys_seconds wallClock)
{
    // Subtracting the floored day leaves less than 24 hours, so hh_mm_ss splits it without
    // carrying into a day.
    const sys_days day = floor<days>(wallClock);
    const year_month_day date{day};
    const hh_mm_ss clock{wallClock - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

void appendRegistrationText(std::string& piece, std::uint64_t id, std::uint64_t number,
                            sys_seconds wallClock, const std::string& scalesCode,
                            const RegistrationDraw& draw)
{
    // Codes are written as JSON strings while the weights stay bare numbers; only scalesCode needs
    // escaping through jsonString.
    const std::string pack = std::to_string(draw.packCode);
    const std::string operatorText = std::to_string(draw.operatorCode);
    piece += "{\"id\": " + std::to_string(id) + ", \"number\": " + std::to_string(number) +
             ", \"datetime\": \"" + dateTimeText(wallClock) +
             "\", \"scalesCode\": " + jsonString(scalesCode) + ", \"packCode\": \"" + pack +
             "\", \"packName\": \"Товар " + pack + "\", \"operatorCode\": \"" + operatorText +
             "\", \"operatorName\": \"Оператор " + operatorText +
             "\", \"weightGr\": " + std::to_string(draw.weightGr) +
             ", \"minGr\": " + std::to_string(draw.minGr) +
             ", \"maxGr\": " + std::to_string(draw.maxGr) +
             ", \"tareGr\": " + std::to_string(draw.tareGr) + "}";
}
