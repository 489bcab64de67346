#include "archive/ArchiveTime.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <ctime>

namespace {

struct TimeCase {
    const char* text;
    const char* givenBack; // the text the archive writes back; nullptr: no time
};

// Runs with a zone that changes its clocks, then puts the zone back.
class ArchiveTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void TearDown() override
    {
        if (m_zone.isNull()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", m_zone);
        }
        tzset();
    }
    QByteArray m_zone;
};

// A text read as the reports read it comes back as the same local text, except where the
// clock never showed it (the spring gap) or it is written another way: those are kept.
TEST_F(ArchiveTimeTest, TimesComeBackAsTheirLocalTexts)
{
    const TimeCase cases[] = {
        {"2026-11-02 09:00:00", "2026-11-02 09:00:00"},
        {"2026-11-02 9:00", "2026-11-02 09:00:00"},
        {"2026-11-02", "2026-11-02 00:00:00"},
        {" 2026-11-02 23:59:59 ", "2026-11-02 23:59:59"},
        {"1970-01-01 00:59:59", "1970-01-01 00:59:59"},
        {"2026-07-01 12:00:00", "2026-07-01 12:00:00"},     // summer time
        {"2026-03-29 01:59:59", "2026-03-29 01:59:59"},     // just before the gap
        {"2026-03-29 03:00:00", "2026-03-29 03:00:00"},     // just after it
        {"2026-10-25 02:30:00", "2026-10-25 02:30:00"},     // the hour shown twice
        {"2026-02-30 10:00:00", nullptr},
        {"вчера", nullptr},
        {"", nullptr},
    };
    for (const TimeCase& item : cases) {
        ArchiveTime time;
        const qint64 ms = time.read(item.text);
        if (item.givenBack == nullptr) {
            EXPECT_EQ(ms, ArchiveTime::kNoTime) << item.text;
            EXPECT_FALSE(time.givesBack(item.text, ms)) << item.text;
            continue;
        }
        ASSERT_NE(ms, ArchiveTime::kNoTime) << item.text;
        EXPECT_EQ(std::string(time.text(ms)), item.givenBack) << item.text;
        EXPECT_EQ(time.givesBack(item.text, ms), qstrcmp(item.text, item.givenBack) == 0)
            << item.text;
    }
    // In the gap the clock jumps: the text is not what the time gives back, so it is kept.
    ArchiveTime time;
    const qint64 gap = time.read("2026-03-29 02:30:00");
    EXPECT_FALSE(time.givesBack("2026-03-29 02:30:00", gap));
}

} // namespace
