#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

struct UnitState;

// The period a unit is asked for in one cycle, in the archive's time (the unit's wall-clock
// time read as UTC, ms): from the newest registration held minus the overlap, or `firstDays`
// back for a unit seen for the first time, up to now.
struct CollectionWindow {
    qint64 fromMs = 0;
    qint64 toMs = 0;

    static CollectionWindow For(const UnitState& state, int overlapSeconds, int firstDays,
                                qint64 nowMs);

    // This computer's wall-clock time as the archive keys it.
    static qint64 WallClockMs(const QDateTime& now);

    // "fromDateTime=2023-05-01%2008:00:00&toDateTime=2023-05-17%2013:45:10"
    QString query() const;

    // The most a unit's answer for this window may hold: 10 registrations a second of 1 KB,
    // far beyond a real unit, at least 16 MB and at most 2 GB. A unit that sends more (one
    // whose answer never ends) has failed, before it fills this computer's disk.
    qint64 maxAnswerBytes() const;

    // The newest time to hold after this window: the newest received that is not later than
    // the window's end (a unit whose clock runs ahead sends future times, which must not move
    // the next window's start past now), never earlier than the one held before.
    std::optional<qint64> nextNewest(const UnitState& state,
                                     std::optional<qint64> newestReceived) const;
};
