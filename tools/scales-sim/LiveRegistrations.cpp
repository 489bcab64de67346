/*
 * LiveSequence derives each registration's id, day number and wall-clock stamp from a start time,
 * a fixed interval and an offset alone. LiveRegistrations advances one such sequence lazily under
 * its mutex whenever it is asked, keeping only the newest entries in a bounded deque. LiveDocument
 * replays a fresh sequence from the same start to write every registration made so far, piece by
 * piece. Entries store only id, number and stamp; appendLiveRegistration regenerates the rest of
 * the text from the settings and the id each time it is written.
 */
#include "LiveRegistrations.h"

#include "Digits.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace {

using namespace std::chrono;

// The host's local time of `moment`, kept as if it were UTC: what a unit's clock shows.
sys_seconds localWallClock(system_clock::time_point moment)
{
    // Flooring to whole seconds drops any fraction; localtime_r then applies the host's time zone
    // and summer time.
    const std::time_t since = system_clock::to_time_t(floor<seconds>(moment));
    std::tm local{};
    localtime_r(&since, &local);
    const year_month_day date{year(local.tm_year + 1900),
                              month(static_cast<unsigned>(local.tm_mon + 1)),
                              day(static_cast<unsigned>(local.tm_mday))};
    // Rebuilding the broken-down fields as sys_seconds drops the zone, so the stamp compares
    // directly with the zone-free times that parseWallClock returns.
    return sys_days(date) + hours(local.tm_hour) + minutes(local.tm_min) + seconds(local.tm_sec);
}

void openDocument(std::string& piece)
{
    piece += "{\"reportTable\": [";
}

void closeDocument(std::string& piece, bool empty)
{
    // With no entries the text is "{\"reportTable\": []}" and a newline; otherwise the last
    // entry's line is ended before the bracket.
    piece += empty ? "]}\n" : "\n]}\n";
}

} // namespace

// One minute in nanoseconds divided by perMinute, with 0 taken as 1: at 60 a minute registrations
// are 1 s apart, at 600 they are 100 ms apart.
LiveSequence::LiveSequence(const LiveSettings& settings, system_clock::time_point start)
    : m_start(start),
      m_interval(duration_cast<nanoseconds>(minutes(1)) /
                 static_cast<std::int64_t>(std::max<std::uint64_t>(settings.perMinute, 1))),
      m_offset(settings.clockOffsetSeconds)
{
}

LiveMade LiveSequence::next()
{
    // The stamp comes from start + made × interval, not from the current time, so two sequences
    // with the same start give the same stamps; m_made is raised before it is returned, so ids
    // start at 1.
    const sys_seconds wallClock =
        localWallClock(m_start + m_interval * static_cast<std::int64_t>(m_made) + m_offset);
    ++m_made;
    // "number" counts the registrations of the unit's day, as its own counter does.
    if (floor<days>(wallClock) != m_today) {
        m_today = floor<days>(wallClock);
        m_numberToday = 0;
    }
    return {m_made, ++m_numberToday, wallClock};
}

void appendLiveRegistration(std::string& piece, const LiveSettings& settings, const LiveMade& made)
{
    // Seeded by the unit and the id, so that units differ and a registration never changes.
    std::uint64_t unit = settings.seed;
    // Folds each byte of the unit's code into the seed, so two units with different codes draw
    // different registrations for the same id.
    for (const char character : settings.scalesCode) {
        unit = mixBits(unit ^ static_cast<unsigned char>(character));
    }
    // Depends only on the unit and the id, so writing registration 7 again always yields the same
    // goods and operator.
    SplitMix random(mixBits(unit) ^ mixBits(made.id));
    const RegistrationDraw draw = drawRegistration(random, settings.goods, settings.operators);
    appendRegistrationText(piece, made.id, made.number, made.wallClock, settings.scalesCode, draw);
}

LiveDocument::LiveDocument(LiveSettings settings, LiveSequence source, std::uint64_t count)
    : m_settings(std::move(settings)), m_source(source), m_count(count)
{
}

bool LiveDocument::next(std::string& piece, std::size_t registrations)
{
    if (m_closed) {
        return false;
    }
    if (!m_opened) {
        openDocument(piece);
        m_opened = true;
    }
    // Stops after `registrations` more entries or at `m_count` in all; made() == 0 marks the first
    // entry, which gets no leading comma.
    for (std::size_t index = 0; index < registrations && m_source.made() < m_count; ++index) {
        piece += m_source.made() == 0 ? "\n" : ",\n";
        appendLiveRegistration(piece, m_settings, m_source.next());
    }
    // Closes in the same call that adds the last entry; with a count of 0 the first call writes an
    // empty document, and any later call returns false and leaves `piece` unchanged.
    if (m_source.made() == m_count) {
        closeDocument(piece, m_count == 0);
        m_closed = true;
    }
    return true;
}

// m_sequence reads m_settings and m_wallStart, which are declared before it and so are already
// constructed.
LiveRegistrations::LiveRegistrations(LiveSettings settings)
    : m_settings(std::move(settings)), m_wallStart(system_clock::now()),
      m_steadyStart(steady_clock::now()), m_sequence(m_settings, m_wallStart)
{
}

void LiveRegistrations::catchUp()
{
    // The first registration is due at the start, then one each interval.
    const auto elapsed = duration_cast<nanoseconds>(steady_clock::now() - m_steadyStart);
    // Elapsed time comes from the steady clock so host clock changes do not alter what is due:
    // with a 1 s interval and 2.5 s elapsed, due is 3 (registrations at 0, 1 and 2 s).
    const auto due = static_cast<std::uint64_t>(elapsed / m_sequence.interval()) + 1;
    while (m_sequence.made() < due) {
        m_held.push_back(m_sequence.next());
        // Keeps at most `memory` entries, dropping the oldest.
        if (m_held.size() > m_settings.memory) {
            m_held.pop_front();
        }
    }
}

std::string LiveRegistrations::heldWithin(std::optional<sys_seconds> from,
                                          std::optional<sys_seconds> to)
{
    std::string document;
    openDocument(document);
    bool empty = true;
    // catchUp changes m_sequence and m_held, so it runs only under this lock.
    const std::lock_guard lock(m_mutex);
    catchUp();
    // Stamps need not rise with the ids: the clock goes back when summer time ends.
    for (const LiveMade& made : m_held) {
        if ((from && made.wallClock < *from) || (to && made.wallClock > *to)) {
            continue;
        }
        document += empty ? "\n" : ",\n";
        empty = false;
        appendLiveRegistration(document, m_settings, made);
    }
    closeDocument(document, empty);
    return document;
}

LiveDocument LiveRegistrations::everyMade()
{
    const std::lock_guard lock(m_mutex);
    catchUp();
    // A fresh sequence from the same wall start and settings reproduces the same ids, numbers and
    // stamps; the count is fixed at this call, so registrations made later do not extend the
    // document, which is then written without the lock.
    return LiveDocument(m_settings, LiveSequence(m_settings, m_wallStart), m_sequence.made());
}

std::optional<sys_seconds> LiveRegistrations::parseWallClock(std::string_view text, bool end)
{
    // The length alone selects the form: 10 for the date, 16 with hh:mm, 19 with hh:mm:ss.
    if (text.size() != 10 && text.size() != 16 && text.size() != 19) {
        return std::nullopt;
    }
    const std::optional<int> yearValue = DigitsAt(text, 0, 4);
    const std::optional<int> monthValue = DigitsAt(text, 5, 2);
    const std::optional<int> dayValue = DigitsAt(text, 8, 2);
    if (!yearValue || !monthValue || !dayValue || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const year_month_day date{year(*yearValue), month(static_cast<unsigned>(*monthValue)),
                              day(static_cast<unsigned>(*dayValue))};
    // Rejects dates that do not exist, such as month 13 or 2023-02-30.
    if (!date.ok()) {
        return std::nullopt;
    }
    if (text.size() == 10) {
        // A date alone as an end means its last second, 23:59:59.
        return sys_days(date) + (end ? hours(24) - seconds(1) : seconds(0));
    }
    const std::optional<int> hourValue = DigitsAt(text, 11, 2);
    const std::optional<int> minuteValue = DigitsAt(text, 14, 2);
    // Without seconds an end gets 59, so "2024-05-01 10:15" as an end includes 10:15:59.
    const std::optional<int> secondValue =
        text.size() == 19 ? DigitsAt(text, 17, 2) : std::optional<int>(end ? 59 : 0);
    if (text[10] != ' ' || text[13] != ':' || (text.size() == 19 && text[16] != ':') ||
        !hourValue || !minuteValue || !secondValue || *hourValue > 23 || *minuteValue > 59 ||
        *secondValue > 59) {
        return std::nullopt;
    }
    return sys_days(date) + hours(*hourValue) + minutes(*minuteValue) + seconds(*secondValue);
}
