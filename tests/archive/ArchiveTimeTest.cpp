#include "archive/ArchiveTime.h"
#include "LocalZone.h"
#include "archive/ArchiveLoad.h"

#include <QByteArray>
#include <QDate>

#include <gtest/gtest.h>

namespace {

struct TimeCase {
    const char* text;
    const char* givenBack; // the text the archive writes back; nullptr: no time
    qint64 key;            // the wall-clock time as if it were UTC
};

// Zones with and without clock changes, on both sides of UTC.
const char* const kZones[] = {"Europe/Berlin", "Europe/Moscow", "UTC", "America/New_York"};

// The key is the unit's wall-clock time whatever the computer's zone: the same number and the
// same text back everywhere, also on the days a clock jumps (a text it never showed, a text
// it showed twice). Only texts written another way need to be kept.
TEST(ArchiveTimeTest, TheKeyIsTheUnitsWallClockInEveryZone)
{
    const TimeCase cases[] = {
        {"2023-05-17 00:00:01", "2023-05-17 00:00:01", 1684281601000},
        {"2023-05-17 9:00", "2023-05-17 09:00:00", 1684314000000},
        {"2023-05-17", "2023-05-17 00:00:00", 1684281600000},
        {" 2023-05-17 23:59:59 ", "2023-05-17 23:59:59", 1684367999000},
        {"1970-01-01 00:00:00", "1970-01-01 00:00:00", 0},
        {"1969-12-31 23:59:59", "1969-12-31 23:59:59", -1000},
        {"2023-03-26 01:59:59", "2023-03-26 01:59:59", 1679795999000},
        {"2023-03-26 02:30:00", "2023-03-26 02:30:00", 1679797800000}, // never shown in Berlin
        {"2023-03-26 03:00:00", "2023-03-26 03:00:00", 1679799600000},
        {"2023-10-29 02:30:00", "2023-10-29 02:30:00", 1698546600000}, // shown twice in Berlin
        {"2023-02-30 10:00:00", nullptr, ArchiveTime::kNoTime},
        {"вчера", nullptr, ArchiveTime::kNoTime},
        {"", nullptr, ArchiveTime::kNoTime},
    };
    for (const char* zone : kZones) {
        const LocalZone local(zone);
        for (const TimeCase& item : cases) {
            ArchiveTime time;
            const qint64 ms = time.read(item.text);
            EXPECT_EQ(ms, item.key) << zone << ": " << item.text;
            if (item.givenBack == nullptr) {
                EXPECT_FALSE(time.givesBack(item.text, ms)) << zone << ": " << item.text;
                continue;
            }
            EXPECT_EQ(std::string(time.text(ms)), item.givenBack) << zone << ": " << item.text;
            EXPECT_EQ(time.givesBack(item.text, ms), qstrcmp(item.text, item.givenBack) == 0)
                << zone << ": " << item.text;
        }
        // A period's bounds are read the same way.
        const ArchiveQuery day =
            ArchiveQuery::forDates(QDate(2023, 10, 29), QDate(2023, 10, 29), {});
        EXPECT_EQ(day.fromMs, 1698537600000) << zone;
        EXPECT_EQ(day.toMs - day.fromMs, 86400000) << zone;
    }
}

} // namespace
