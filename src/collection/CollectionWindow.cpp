/*
 * Works out a unit's request period, the query text for it, a cap on the answer's size and the
 * newest time to hold afterward. All of these are in wall-clock milliseconds read as UTC. For and
 * query set up the download, maxAnswerBytes limits it, and nextNewest is used once the answer has
 * been read.
 */
#include "collection/CollectionWindow.h"

#include "collection/CollectionState.h"

#include <QTimeZone>

#include <algorithm>

namespace {
constexpr qint64 kSecondMs = 1000;
constexpr qint64 kDayMs = 24 * 60 * 60 * kSecondMs;

// A unit reads its period with a blank between date and time, sent as %20.
QString timeText(qint64 ms)
{
    // Formatted as UTC, so the text shows the same wall-clock digits the milliseconds were built
    // from.
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd'%20'HH:mm:ss"));
}
} // namespace

CollectionWindow CollectionWindow::For(const UnitState& state, int overlapSeconds, int firstDays,
                                       qint64 nowMs)
{
    CollectionWindow window;
    window.toMs = nowMs;
    // With newestMs T and an overlap of 300 s the start is T − 300000. A new unit with firstDays
    // 31 starts at now − 2678400000.
    window.fromMs =
        state.hasNewest ? state.newestMs - overlapSeconds * kSecondMs : nowMs - firstDays * kDayMs;
    // A computer clock set back since the last cycle still asks a period that makes sense.
    window.fromMs = std::min(window.fromMs, window.toMs);
    return window;
}

qint64 CollectionWindow::WallClockMs(const QDateTime& now)
{
    // The local date and time are relabelled as UTC, which gives the archive's wall-clock key.
    const QDateTime local = now.toLocalTime();
    return QDateTime(local.date(), local.time(), QTimeZone::utc()).toMSecsSinceEpoch();
}

QString CollectionWindow::query() const
{
    return QStringLiteral("fromDateTime=") + timeText(fromMs) + QStringLiteral("&toDateTime=") +
           timeText(toMs);
}

qint64 CollectionWindow::maxAnswerBytes() const
{
    constexpr qint64 kBytesPerSecond = 10 * 1024;
    constexpr qint64 kLeast = qint64(16) << 20;
    constexpr qint64 kMost = qint64(2) << 30;
    // A 1 h window allows 3600 × 10240 = 36864000 bytes; a 60 s window's 614400 is raised to
    // 16777216; 31 days of 27426816000 is capped at 2 GB.
    return std::clamp((toMs - fromMs) / kSecondMs * kBytesPerSecond, kLeast, kMost);
}

std::optional<qint64> CollectionWindow::nextNewest(const UnitState& state,
                                                   std::optional<qint64> newestReceived) const
{
    std::optional<qint64> newest;
    if (state.hasNewest) {
        newest = state.newestMs;
    }
    // With toMs at 12:00, a received 12:05 from a clock running ahead is ignored and the newest
    // held before stays.
    if (newestReceived && *newestReceived <= toMs) {
        newest = newest ? std::max(*newest, *newestReceived) : *newestReceived;
    }
    return newest;
}
