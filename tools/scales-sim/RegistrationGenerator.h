#pragma once

#include "RegistrationText.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct RegistrationSettings {
    std::uint64_t count = 3;
    std::uint64_t seed = 1;
    std::uint64_t goods = 1000;    // goods codes 1..goods
    std::uint64_t operators = 100; // operator codes 1..operators
    std::string scalesCode;
    std::chrono::sys_seconds start; // time of the first registration
};

// Writes the registration document piece by piece, so that any number of registrations can be
// streamed with flat memory. The same settings always give the same bytes: the numbers come
// from a fixed generator, not from the standard library's distributions.
//
// The document is {"reportTable": [ ...registrations... ]}; each registration is one line.
class RegistrationGenerator {
public:
    explicit RegistrationGenerator(RegistrationSettings settings);

    // Appends the next piece (at most `registrations` registrations) to `piece`; false once
    // the document is complete and nothing more was appended.
    bool next(std::string& piece, std::size_t registrations);

    // 08:00:00 on the date at the start of `fromDateTime` ("yyyy-mm-dd…" or "dd.mm.yyyy…"), or
    // on 2023-05-17 when it holds no date.
    static std::chrono::sys_seconds startFor(std::string_view fromDateTime);

private:
    void appendRegistration(std::string& piece);

    RegistrationSettings m_settings;
    SplitMix m_random;
    std::uint64_t m_written = 0;
    std::uint64_t m_numberToday = 0;
    std::chrono::sys_days m_today;
    std::chrono::sys_seconds m_time;
    bool m_opened = false;
    bool m_closed = false;
};
