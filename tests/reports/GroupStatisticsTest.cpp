/*
 * Tests the grouping arithmetic behind the reports. TimeStamp reads a datetime text into optional
 * local epoch milliseconds. Accumulator takes registrations one by one as (weight, min, max,
 * optional stamp) and counts them, sums their grams, counts weights outside their limits and adds
 * gaps of up to a minute as work time. The text helpers turn those figures into comma-decimal
 * strings. The last test checks that stretches, each restored from figures() and appended in
 * order, give the same figures as one pass over the whole.
 */
#include "reports/GroupStatistics.h"
#include "LocalZone.h"
#include "text/FigureTexts.h"
#include "text/TimeStamps.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace FigureTexts;
using namespace GroupStatistics;
using namespace TimeStamps;

namespace {

// The work time of a group whose registrations carry these datetime texts.
qint64 workSecondsOf(const QStringList& datetimes)
{
    Accumulator group;
    for (const QString& text : datetimes) {
        // Weight 500 lies within 490..520, so only the stamp affects the result; texts TimeStamp
        // cannot read give no stamp.
        group.add(500, 490, 520, TimeStamp(text));
    }
    return group.workSeconds();
}

} // namespace

TEST(GroupStatisticsTest, ReadsDatetimeTextsAsLocalTimes)
{
    struct Case {
        QString text;
        std::optional<QDateTime> expected; // none: the text cannot be read
    };
    // Expected values are built in the process's local zone and compared as epoch milliseconds, so
    // they hold in whatever zone the test runs.
    const auto local = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return std::optional<QDateTime>(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime));
    };
    const std::vector<Case> cases{
        {"2024-03-15 10:20:30", local(2024, 3, 15, 10, 20, 30)},
        {"2024-03-15", local(2024, 3, 15)},
        {"2024-03-15 10:20", local(2024, 3, 15, 10, 20)},
        {"2024-3-5 9:03:27", local(2024, 3, 5, 9, 3, 27)},
        {" 2024-03-15 10:20:30 ", local(2024, 3, 15, 10, 20, 30)},
        {"2024-02-29 23:59:59", local(2024, 2, 29, 23, 59, 59)},
        {"", std::nullopt},
        {"вчера", std::nullopt},
        {"2023-02-29 10:00:00", std::nullopt},
        {"2024-13-01 10:00:00", std::nullopt},
        {"2024-03-15 24:00:00", std::nullopt},
        {"2024-03-15 10:60:00", std::nullopt},
        {"2024-03-15T10:20:30", std::nullopt},
        {"15.03.2024 10:20:30", std::nullopt},
        {"2024-03-15 10.20.30", std::nullopt},
        {"2024-03-15 10:20:30.500", std::nullopt},
        {"1710498030000", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<qint64> stamp = TimeStamp(c.text);
        // ASSERT stops the case on a mismatch, so c.expected is never dereferenced when it is
        // empty.
        ASSERT_EQ(stamp.has_value(), c.expected.has_value()) << c.text.toStdString();
        if (stamp) {
            EXPECT_EQ(*stamp, c.expected->toMSecsSinceEpoch()) << c.text.toStdString();
        }
    }
}

TEST(GroupStatisticsTest, WorkTimeAddsShortGapsBetweenTimeStampedRegistrations)
{
    struct Case {
        const char* what;
        QStringList datetimes;
        qint64 workSeconds;
    };
    // Trace of the first case: the gaps are 40, 50 and 210 s; 210 exceeds a minute, so work is 40
    // + 50 = 90.
    const std::vector<Case> cases{
        {"gaps 40, 50 and 210",
         {"2024-03-15 10:00:00", "2024-03-15 10:00:40", "2024-03-15 10:01:30",
          "2024-03-15 10:05:00"},
         90},
        {"one registration only starts the walk", {"2024-03-15 10:00:00"}, 0},
        {"60 s counts, 61 s does not",
         {"2024-03-15 10:00:00", "2024-03-15 10:01:00", "2024-03-15 10:02:01"},
         60},
        {"a long gap still moves the previous one",
         {"2024-03-15 10:00:00", "2024-03-15 10:05:00", "2024-03-15 10:05:20"},
         20},
        {"an empty datetime is skipped", {"2024-03-15 10:00:00", "", "2024-03-15 10:00:50"}, 50},
        {"an unreadable datetime is skipped",
         {"", "2024-03-15 10:00:00", "15.03.2024 10:00:20", "2024-03-15 10:00:30"},
         30},
        {"a date alone is its midnight", {"2024-03-15", "2024-03-15 00:00:45"}, 45},
        {"backwards in time counts the size of the gap",
         {"2024-03-15 10:00:30", "2024-03-15 10:00:00"},
         30},
        {"over midnight", {"2024-03-15 23:59:50", "2024-03-16 00:00:10"}, 20},
        {"a long gap across days", {"2024-03-15 10:00:00", "2024-03-16 10:00:30"}, 0},
    };
    for (const Case& c : cases) {
        // The case text names the failing case.
        EXPECT_EQ(workSecondsOf(c.datetimes), c.workSeconds) << c.what;
    }
}

// Gaps are whole seconds with the rest dropped before they are compared with a minute.
TEST(GroupStatisticsTest, WorkTimeDropsPartsOfASecond)
{
    Accumulator group;
    // Stamps are in milliseconds here. 0→1999 gives 1 s, 1999→62000 gives 60.001 s, cut to 60 and
    // counted, and 62000→62500 gives 0 s, so the total is 61.
    group.add(1, 0, 2, 0);
    group.add(1, 0, 2, 1999);   // 1 s
    group.add(1, 0, 2, 62'000); // 60.001 s: 60, counted
    group.add(1, 0, 2, 62'500);
    EXPECT_EQ(group.workSeconds(), 61);
}

// The gaps are real time: a clock change inside the group is not work time.
TEST(GroupStatisticsTest, WorkTimeFollowsClockChanges)
{
    // zone is kept alive for the whole test; the expected figures rely on a local zone with that
    // spring jump.
    const LocalZone zone("Europe/Berlin");
    // 02:00 became 03:00 on 2024-03-31.
    EXPECT_EQ(workSecondsOf({"2024-03-31 01:59:50", "2024-03-31 03:00:10"}), 20);
    // 01:00:00→01:00:30 gives 30. The step to 03:30:00 is 1 h 29 min 30 s of real time, so it is
    // not counted. 03:30:00→03:30:40 gives 40, for 70 in all.
    EXPECT_EQ(workSecondsOf({"2024-03-31 01:00:00", "2024-03-31 01:00:30", "2024-03-31 03:30:00",
                             "2024-03-31 03:30:40"}),
              70);
}

TEST(GroupStatisticsTest, CountsWeightsOutsideTheirLimits)
{
    struct Case {
        std::vector<qint64> weights;
        qint64 under, over;
        QString underText, overText;
    };
    // Limits 490..520; a weight on a limit is within it.
    const std::vector<Case> cases{
        {{480, 500, 530}, 1, 1, "33,33", "33,33"},
        {{490, 520}, 0, 0, "0", "0"},
        {{489, 521, 0, 600}, 2, 2, "50", "50"},
        {{0, 500, 500, 500, 500, 500, 500, 500}, 1, 0, "12,5", "0"},
    };
    for (const Case& c : cases) {
        Accumulator group;
        qint64 sum = 0;
        for (const qint64 weight : c.weights) {
            // No stamps are passed, so work time must stay 0 (checked below).
            group.add(weight, 490, 520, std::nullopt);
            sum += weight;
        }
        const auto n = static_cast<qint64>(c.weights.size());
        EXPECT_EQ(group.count(), n);
        EXPECT_EQ(group.sumGr(), sum);
        EXPECT_EQ(group.underCount(), c.under);
        EXPECT_EQ(group.overCount(), c.over);
        // In the first case 1 of 3 is 33.333…%, shown with a comma and two decimals. Whole results
        // such as 50 carry no decimals.
        EXPECT_EQ(PercentText(group.underCount(), n), c.underText);
        EXPECT_EQ(PercentText(group.overCount(), n), c.overText);
        EXPECT_EQ(group.workSeconds(), 0);
    }
}

TEST(GroupStatisticsTest, PercentTextsRoundToTwoDecimalsHalvesToEven)
{
    struct Case {
        qint64 count, n;
        QString text;
    };
    const std::vector<Case> cases{
        {1, 3, "33,33"}, {2, 3, "66,67"}, {1, 2, "50"},       {0, 5, "0"},        {5, 5, "100"},
        {1, 8, "12,5"},  {1, 32, "3,12"}, {3, 32, "9,38"},    {1, 16, "6,25"},    {1, 40, "2,5"},
        {1, 200, "0,5"}, {1, 20000, "0"}, {3, 20000, "0,02"}, {1, 10000, "0,01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentText(c.count, c.n), c.text) << c.count << " of " << c.n;
    }
}

TEST(GroupStatisticsTest, TimePerRegistrationInWholeSecondsThenMinutes)
{
    struct Case {
        qint64 workSeconds, n;
        qint64 seconds;
        QString minutes;
    };
    const std::vector<Case> cases{
        {90, 4, 22, "0,37"},  // 22.5 s → 22 s
        {30, 4, 8, "0,13"},   // 7.5 s → 8 s
        {600, 7, 86, "1,43"}, // 85.71 s
        {0, 3, 0, "0"},       {60, 1, 60, "1"},
        {90, 1, 90, "1,5"},   {3, 2, 2, "0,03"}, // 1.5 s → 2 s → 0.0333 min
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecondsPerRegistration(c.workSeconds, c.n), c.seconds)
            << c.workSeconds << " s over " << c.n;
        EXPECT_EQ(MinutesText(c.workSeconds, c.n), c.minutes) << c.workSeconds << " s over " << c.n;
    }
}

TEST(GroupStatisticsTest, HoursTexts)
{
    const std::vector<std::pair<qint64, QString>> cases{
        {5400, "1,5"}, {900, "0,25"}, {3600, "1"},  {0, "0"},
        {18, "0"},     {54, "0,02"},  {90, "0,02"}, {36'000'000, "10000"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(HoursText(seconds), text) << seconds << " s";
    }
}

TEST(GroupStatisticsTest, AverageWeightRoundsToWholeGramsHalvesToEven)
{
    struct Case {
        qint64 sum, n;
        QString text;
    };
    const std::vector<Case> cases{
        {1000 + 1001, 2, "1,000"},
        {1001 + 1002, 2, "1,002"},
        {480 + 500 + 530, 3, "0,503"},
        {1, 3, "0,000"},
        {2, 3, "0,001"},
        {-2001, 2, "-1,000"},
        {-2003, 2, "-1,002"},
        {3'000'000'000LL * 2, 2, "3000000,000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AverageWeightText(c.sum, c.n), c.text) << c.sum << " / " << c.n;
    }
}

TEST(GroupStatisticsTest, StretchesJoinedInOrderGiveTheFiguresOfTheWhole)
{
    // Gaps short and long, back and forth, a registration without a time at either end of a
    // stretch, and stretches with no time at all.
    const std::vector<std::optional<qint64>> stamps{
        std::nullopt, 0,      40000,  41500,       170000,       std::nullopt,
        150000,       150000, 209000, 300000,      std::nullopt, std::nullopt,
        299000,       330999, 391999, std::nullopt};
    Accumulator whole;
    for (std::size_t index = 0; index < stamps.size(); ++index) {
        // Weights 480 + 7·index run from below the limits to above them, so under and over counts
        // are both non-zero.
        whole.add(static_cast<qint64>(480 + index * 7), 490, 520, stamps[index]);
    }
    // Nonzero work time makes the comparison below meaningful, since seam-crossing gaps must
    // survive the join.
    ASSERT_GT(whole.workSeconds(), 0);
    for (const std::vector<std::size_t>& cuts : std::vector<std::vector<std::size_t>>{
             {}, {1}, {5}, {6}, {3, 4, 5, 11, 12}, {10, 12, 15}}) {
        std::vector<Accumulator> stretches(cuts.size() + 1);
        for (std::size_t index = 0, stretch = 0; index < stamps.size(); ++index) {
            // The cuts are ascending indexes, each starting a new stretch; with no cuts there is a
            // single stretch. For {3, 4, 5, 11, 12}, index 3 opens stretch 1 and index 4 opens
            // stretch 2.
            stretch += stretch < cuts.size() && index == cuts[stretch] ? 1 : 0;
            stretches[stretch].add(static_cast<qint64>(480 + index * 7), 490, 520, stamps[index]);
        }
        Accumulator joined;
        for (const Accumulator& stretch : stretches) {
            // Kept and restored on the way, as a day's stored row is.
            joined.append(Accumulator(stretch.figures()));
        }
        EXPECT_EQ(joined.count(), whole.count());
        EXPECT_EQ(joined.sumGr(), whole.sumGr());
        EXPECT_EQ(joined.underCount(), whole.underCount());
        EXPECT_EQ(joined.overCount(), whole.overCount());
        // The cut count in the message identifies the failing split.
        EXPECT_EQ(joined.workSeconds(), whole.workSeconds()) << cuts.size();
    }
}
