#pragma once

#include "RegistrationText.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct LiveSettings {
    std::uint64_t perMinute = 60;
    std::uint64_t memory = 100000;       // registrations held; older ones roll over
    std::int64_t clockOffsetSeconds = 0; // the unit's clock ahead (or behind) of the host's
    std::uint64_t seed = 1;
    std::uint64_t goods = 1000;
    std::uint64_t operators = 100;
    std::string scalesCode;
};

// One registration a live unit made; the rest of it follows from the id (liveRegistrationText).
struct LiveMade {
    std::uint64_t id;
    std::uint64_t number; // of the unit's day
    std::chrono::sys_seconds wallClock;
};

// The registrations of a live unit in the order it makes them: registration k is due k
// intervals after the start, stamped with the host's local time then plus the unit's offset.
class LiveSequence {
public:
    LiveSequence(const LiveSettings& settings, std::chrono::system_clock::time_point start);
    LiveMade next();
    std::uint64_t made() const { return m_made; }
    std::chrono::nanoseconds interval() const { return m_interval; }

private:
    std::chrono::system_clock::time_point m_start;
    std::chrono::nanoseconds m_interval;
    std::chrono::seconds m_offset;
    std::uint64_t m_made = 0;
    std::uint64_t m_numberToday = 0;
    std::chrono::sys_days m_today{};
};

// The line of the registrations document for `made`.
void appendLiveRegistration(std::string& piece, const LiveSettings& settings, const LiveMade& made);

// Writes a registrations document piece by piece from what `source` gives, `count` in all.
class LiveDocument {
public:
    LiveDocument(LiveSettings settings, LiveSequence source, std::uint64_t count);
    // Appends up to `registrations` more; false once the document is complete.
    bool next(std::string& piece, std::size_t registrations);

private:
    LiveSettings m_settings;
    LiveSequence m_source;
    std::uint64_t m_count;
    bool m_opened = false;
    bool m_closed = false;
};

// A unit at work: from its construction it makes registrations at a steady rate and holds
// only the latest ones, as a unit's memory does. They are made when someone looks, each as of
// the moment it was due, so no thread ticks meanwhile; since a registration's content follows
// from its id, everything ever made can be written out again without being kept. Safe to use
// from several threads.
class LiveRegistrations {
public:
    explicit LiveRegistrations(LiveSettings settings);

    // The registrations document of the held ones stamped within [from, to], both included;
    // a bound left out does not limit.
    std::string heldWithin(std::optional<std::chrono::sys_seconds> from,
                           std::optional<std::chrono::sys_seconds> to);

    // Every registration made so far, held or rolled over, oldest first.
    LiveDocument everyMade();

    // "yyyy-mm-dd hh:mm:ss" (or without the seconds, or the date alone: then the day's first
    // second, or its last for an `end`) as a wall-clock time; nothing for any other text.
    static std::optional<std::chrono::sys_seconds> parseWallClock(std::string_view text, bool end);

private:
    void catchUp();

    const LiveSettings m_settings;
    const std::chrono::system_clock::time_point m_wallStart;
    const std::chrono::steady_clock::time_point m_steadyStart;
    std::mutex m_mutex;
    LiveSequence m_sequence;
    std::deque<LiveMade> m_held;
};
