#pragma once

#include "archive/ArchiveTime.h"

#include <QDateTime>
#include <QHash>

// Version 1 of the archive keyed a weighing by the instant its text named in the computer's
// time zone. This turns such a key back into the wall-clock time the text showed, through this
// computer's zone, as version 2 keys it. Not shared between threads.
class VersionOneZone {
public:
    // The local offsets of a UTC day as version 1 read them through the computer's clock; on
    // a day of a clock change, the instant it changed.
    struct DayOffsets {
        qint64 changeAt = 0; // first millisecond of `after`
        qint64 before = 0;   // milliseconds, local minus UTC
        qint64 after = 0;
    };

    qint64 wallClock(qint64 oldMs)
    {
        if (oldMs == ArchiveTime::kNoTime) {
            return oldMs;
        }
        const DayOffsets offsets = day(floorDiv(oldMs, kDayMs));
        return oldMs + (oldMs < offsets.changeAt ? offsets.before : offsets.after);
    }

    // Looked up once a day: a clock changes at most once a day.
    DayOffsets day(qint64 dayIndex)
    {
        const auto known = m_days.constFind(dayIndex);
        if (known != m_days.cend()) {
            return *known;
        }
        const qint64 start = dayIndex * kDayMs;
        DayOffsets offsets{start + kDayMs, offsetAt(start), offsetAt(start + kDayMs - 1)};
        if (offsets.before != offsets.after) {
            qint64 low = start;
            qint64 high = start + kDayMs - 1;
            while (high - low > 1) {
                const qint64 middle = low + (high - low) / 2;
                (offsetAt(middle) == offsets.before ? low : high) = middle;
            }
            offsets.changeAt = high;
        }
        m_days.insert(dayIndex, offsets);
        return offsets;
    }

private:
    static constexpr qint64 kDayMs = 86400000;

    static qint64 floorDiv(qint64 value, qint64 divisor)
    {
        return value / divisor - (value % divisor < 0 ? 1 : 0);
    }
    static qint64 offsetAt(qint64 ms)
    {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc() * qint64(1000);
    }

    QHash<qint64, DayOffsets> m_days;
};
