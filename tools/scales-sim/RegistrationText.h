#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// A small, fast generator that gives the same numbers on every platform (splitmix64); the
// standard library's distributions may not.
class SplitMix {
public:
    explicit SplitMix(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next();

private:
    std::uint64_t m_state;
};

// The same bits stirred: for seeds made of a few small numbers.
std::uint64_t mixBits(std::uint64_t value);

// What a registration weighed and of what, drawn from the caller's generator.
struct RegistrationDraw {
    std::uint64_t packCode = 0;
    std::uint64_t operatorCode = 0;
    std::uint64_t weightGr = 0;
    std::uint64_t minGr = 0;
    std::uint64_t maxGr = 0;
    std::uint64_t tareGr = 0;
};

// Goods 1..goods, operator 1..operators, and a weight mostly within the goods' limits.
RegistrationDraw drawRegistration(SplitMix& random, std::uint64_t goods, std::uint64_t operators);

// "yyyy-mm-dd hh:mm:ss" of a wall-clock time kept as if it were UTC: the unit's clock knows no
// time zone.
std::string dateTimeText(std::chrono::sys_seconds wallClock);

// One registration as one line of the {"reportTable": [...]} document, without separators.
void appendRegistrationText(std::string& piece, std::uint64_t id, std::uint64_t number,
                            std::chrono::sys_seconds wallClock, const std::string& scalesCode,
                            const RegistrationDraw& draw);
