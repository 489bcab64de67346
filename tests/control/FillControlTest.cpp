/*
 * Checks the fill-control side of the program: the TNE table, the three verdict rules, exact mean
 * and deviation texts, chart thinning, time keys and the rows built over a temporary database. The
 * helpers packsOf and judge turn a list of weights into a FillRow and FillSamples, then rerun
 * Rejudge with a chosen nominal, so most rules are tested without any database. FillControlTest
 * inserts catalogue, operator and reportTable rows through plain SQL. It refreshes both TableLists
 * before each BuildFillControl call, because the rows take their codes, order and names from those
 * lists.
 */
#include "control/FillControl.h"
#include "control/FillCharts.h"
#include "control/FillGroup.h"
#include "control/FillJudgement.h"
#include "control/FillSamples.h"
#include "control/Nominals.h"
#include "control/Tolerance.h"

#include "QuietProgress.h"
#include "TempDatabase.h"
#include "storage/TableHalves.h"
#include "storage/TableList.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// TNE at every band edge and on each side of it; percentages rounded up to the next tenth.
TEST(ToleranceTest, TneAtEveryBandEdge)
{
    // An empty tneTenths is expected for nominals under 5 g, where the table gives no TNE at all.
    struct Case {
        qint64 nominalGr;
        std::optional<qint64> tneTenths;
    };
    const Case cases[] = {
        {0, std::nullopt},
        {4, std::nullopt},
        {5, 5},   // 9 % of 5 g = 0.45 g, up to 0.5 g
        {7, 7},   // 0.63 g -> 0.7 g
        {50, 45}, // 9 % = 4.5 g
        {51, 45},
        {100, 45},
        {101, 46}, // 4.5 % = 4.545 g -> 4.6 g
        {200, 90},
        {201, 90},
        {300, 90},
        {301, 91}, // 3 % = 9.03 g -> 9.1 g
        {500, 150},
        {501, 150},
        {1000, 150},
        {1001, 151}, // 1.5 % = 15.015 g -> 15.1 g
        {10000, 1500},
        {10001, 1500},
        {15000, 1500},
        {15001, 1501}, // 1 % = 150.01 g -> 150.1 g
        {25000, 2500},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Tolerance::TneTenths(test.nominalGr), test.tneTenths) << test.nominalGr;
    }
    // Tenths are written with a comma and always one decimal, so 1500 tenths reads "150,0".
    EXPECT_EQ(Tolerance::TenthsText(45), QStringLiteral("4,5"));
    EXPECT_EQ(Tolerance::TenthsText(1500), QStringLiteral("150,0"));
}

// One goods code's packs as the view keeps them: the row's sums and its registrations.
struct Packs {
    FillRow row;
    FillSamples samples;
};

// Every pack is added with limits 90 and 110 g. Its time is 1000, 1001 and so on, so time order is
// the order of the input.
Packs packsOf(const std::vector<qint32>& weights)
{
    Packs packs;
    quint32 time = 1000;
    for (const qint32 weight : weights) {
        packs.row.group.add(weight, 90, 110);
        packs.samples.add(packs.row.slot, time++, weight);
    }
    return packs;
}

// With a nullopt nominal the verdict is "Номинал не задан" and no rule is applied.
FillJudgement judge(const std::vector<qint32>& weights, std::optional<qint64> nominalGr)
{
    Packs packs = packsOf(weights);
    Rejudge(packs.row, packs.samples, nominalGr);
    return packs.row.judgement;
}

std::vector<qint32> repeated(qint32 weight, int times)
{
    return std::vector<qint32>(static_cast<std::size_t>(times), weight);
}

// Takes the left list by value so it can append to it and return it, which lets a case read
// repeated(101, 38) + {95, 95}.
std::vector<qint32> operator+(std::vector<qint32> left, const std::vector<qint32>& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Qn = 100 g: TNE 4.5 g, T1 = 95.5 g, T2 = 91 g.
TEST(FillJudgementTest, TheThreeRulesOnSmallSets)
{
    struct Case {
        const char* what;
        std::vector<qint32> weights;
        const char* verdict;
    };
    // With 40 packs, 2.5 % is exactly one pack: one pack at 95 g is allowed and two fail. For the
    // last two cases, all ten packs at 92 g are below T1 (95.5) but none is below T2 (91), while
    // 90 g is below both.
    const Case cases[] = {
        {"mean exactly the nominal", repeated(100, 40), "Соответствует"},
        {"mean just below", repeated(100, 39) + std::vector<qint32>{99},
         "Не соответствует: среднее ниже номинала"},
        {"2.5 % below T1", repeated(101, 39) + std::vector<qint32>{95}, "Соответствует"},
        {"one more below T1", repeated(101, 38) + std::vector<qint32>{95, 95},
         "Не соответствует: ниже Qn − TNE более 2,5 % упаковок"},
        {"95.5 g itself is not below T1", repeated(101, 38) + std::vector<qint32>{96, 96},
         "Соответствует"},
        {"one pack below T2", repeated(102, 39) + std::vector<qint32>{90},
         "Не соответствует: есть упаковки ниже Qn − 2·TNE"},
        {"two rules", repeated(92, 10),
         "Не соответствует: среднее ниже номинала; ниже Qn − TNE "
         "более 2,5 % упаковок"},
        {"all three", repeated(90, 10),
         "Не соответствует: среднее ниже номинала; ниже Qn − TNE более 2,5 % упаковок; есть "
         "упаковки ниже Qn − 2·TNE"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(judge(test.weights, 100).verdictText(), QString::fromUtf8(test.verdict))
            << test.what;
    }
    // The 90 g pack is below both limits and is counted in belowT1 as well as belowT2, so belowT1
    // is 2.
    const FillJudgement one = judge(repeated(101, 38) + std::vector<qint32>{95, 90}, 100);
    EXPECT_EQ(one.belowT1, 2);
    EXPECT_EQ(one.belowT2, 1);
    EXPECT_EQ(judge({100}, std::nullopt).verdictText(), QStringLiteral("Номинал не задан"));
    // A 4 g nominal has no TNE, so the verdict is only a dash and tneTenths stays empty.
    EXPECT_EQ(judge({4}, 4).verdictText(), QStringLiteral("—"));
    EXPECT_FALSE(judge({4}, 4).tneTenths);
}

// The statistics are exact where a floating-point sum would drift.
TEST(FillJudgementTest, MeanDeviationAndGiveAwayAreExact)
{
    struct Case {
        const char* what;
        std::vector<qint32> weights;
        const char* mean;
        const char* deviation;
    };
    // Three weights of 2147483647 sum past the 32-bit range, so the mean and deviation stay exact
    // only if the sums are kept wider.
    const Case cases[] = {
        // Σ = 40, Σw² = 232: s² = (8·232 − 1600) / 56 = 32/7, s = 2.138…
        {"hand computed", {2, 4, 4, 4, 5, 5, 7, 9}, "5,00", "2,14"},
        {"one pack", {500}, "500,00", "—"},
        {"large weights", {1000000000, 1000000001, 1000000002}, "1000000001,00", "1,00"},
        {"halves go to even", {1, 2, 2, 2, 2, 2, 2, 2}, "1,88", "0,35"}, // 15/8 = 1.875
        {"the largest weights", repeated(2147483647, 3), "2147483647,00", "0,00"},
    };
    for (const Case& test : cases) {
        const FillGroup group = packsOf(test.weights).row.group;
        EXPECT_EQ(FillTexts::Mean(group.sumGr(), group.count()), QString::fromUtf8(test.mean))
            << test.what;
        EXPECT_EQ(FillTexts::Deviation(group.count(), group.sumGr(), group.sumOfSquares()),
                  QString::fromUtf8(test.deviation))
            << test.what;
    }
    // Give-away adds up only the excess of packs above the nominal: with nominal 5, 7 gives 2 and
    // 9 gives 4, so 6. In the next line, 130 against 100 gives 30, and the 99 g pack takes nothing
    // away.
    EXPECT_EQ(judge({2, 4, 4, 4, 5, 5, 7, 9}, 5).giveAwayGr, 6);
    EXPECT_EQ(judge({99, 100, 130}, 100).giveAwayGr, 30);
}

// Charts never get more points than they can draw, and keep what matters.
TEST(FillChartsTest, BinsAndRunsStaySmallAndHonest)
{
    std::vector<qint32> weights;
    // The weights cycle through 500 to 536 g, so each of the two outliers below lies outside the
    // normal spread.
    for (int index = 0; index < 100000; ++index) {
        weights.push_back(500 + index % 37);
    }
    weights[54321] = 420; // an outlier that must stay visible
    weights[77777] = 610;
    const Packs big = packsOf(weights);
    const FillCharts::Histogram histogram = FillCharts::Bin(big.row, big.samples);
    EXPECT_LE(histogram.counts.size(), 60U);
    EXPECT_EQ(histogram.firstGr, 420);
    qint64 counted = 0;
    for (const qint64 count : histogram.counts) {
        counted += count;
    }
    EXPECT_EQ(counted, 100000);
    // The cycle never goes above 536 g, so the 610 g outlier is the only pack in the top bin.
    EXPECT_EQ(histogram.counts.back(), 1); // 610 g alone in the last bin

    const FillCharts::RunChart run = FillCharts::Run(big.row, big.samples);
    EXPECT_LE(run.weights.size(), 2000);
    const auto [lightest, heaviest] =
        std::minmax_element(run.weights.begin(), run.weights.end(),
                            [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    EXPECT_EQ(lightest->y(), 420);
    // Run chart x values count packs from 1, so index 54321 is drawn at x = 54322.
    EXPECT_EQ(lightest->x(), 54322);
    EXPECT_EQ(heaviest->y(), 610);
    // The last running-mean point sits at x = 100000 and equals the overall mean of the whole
    // group.
    EXPECT_NEAR(run.runningMean.last().y(), double(big.row.group.sumGr()) / 100000, 1e-9);
    EXPECT_EQ(run.runningMean.last().x(), 100000);

    const Packs three = packsOf({5, 3, 4});
    const FillCharts::RunChart small = FillCharts::Run(three.row, three.samples);
    // The running mean is 5, then (5+3)/2 = 4, then 12/3 = 4.
    EXPECT_EQ(small.weights, (QList<QPointF>{{1, 5}, {2, 3}, {3, 4}}));
    EXPECT_EQ(small.runningMean, (QList<QPointF>{{1, 5}, {2, 4}, {3, 4}}));
}

TEST(FillSamplesTest, TimeKeysSortAsTheTimes)
{
    struct Case {
        const char* text;
        quint32 key; // seconds since 2000-01-01 00:00:00
    };
    // Sixty days is 31 days of January plus 29 of February. Any text that is not exactly
    // "YYYY-MM-DD HH:MM:SS" at or after 2000 gives 0. The key for 2100 is above 2^31, so it needs
    // the unsigned range.
    const Case cases[] = {
        {"2000-01-01 00:00:01", 1},
        {"2000-03-01 00:00:00", 60 * 86400}, // 2000 is a leap year
        {"2024-03-15 08:30:05", 763806605},
        {"2100-03-01 00:00:00", 3160857600U}, // 2100 is not a leap year
        {"1999-12-31 23:59:59", 0},           // before 2000
        {"2024-03-15 8:30:05", 0},            // not the form
        {"2024-03-15T08:30:05", 0},
        {"2024-13-15 08:30:05", 0},
        {"2024-03-15 08:30:0x", 0},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(FillSamples::TimeKey(test.text, static_cast<int>(std::strlen(test.text))),
                  test.key)
            << test.text;
    }
    // Two groups interleaved; within a group, one time keeps key order.
    FillSamples samples;
    // Weight 1 is added after weight 3 but has the earlier time, 09:00, so it comes first. Weights
    // 3 and 4 share 10:00 and keep the order in which they were added.
    samples.add(0, FillSamples::TimeKey("2024-03-15 10:00:00", 19), 3);
    samples.add(1, FillSamples::TimeKey("2024-03-15 08:00:00", 19), 9);
    samples.add(0, FillSamples::TimeKey("2024-03-15 09:00:00", 19), 1);
    samples.add(0, FillSamples::TimeKey("2024-03-15 10:00:00", 19), 4);
    EXPECT_EQ(samples.weightsInTimeOrder(0), (std::vector<qint32>{1, 3, 4}));
    EXPECT_EQ(samples.weightsInTimeOrder(1), (std::vector<qint32>{9}));
}

class FillControlTest : public ::testing::Test {
protected:
    // Values are bound by position in the order given. A failed prepare or exec fails the test and
    // shows the SQL.
    void exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(m_database.connection().database());
        ASSERT_TRUE(query.prepare(sql)) << sql.toStdString();
        for (const QVariant& value : values) {
            query.addBindValue(value);
        }
        ASSERT_TRUE(query.exec()) << sql.toStdString();
    }
    // Every registration gets the same 95 to 110 g limits; only the fields passed in differ.
    void registration(const char* operatorCode, const QVariant& packCode, const char* packName,
                      const char* dateTime, int weightGr)
    {
        exec(QStringLiteral("INSERT INTO reportTable (operatorCode, packCode, packName, datetime, "
                            "weightGr, minGr, maxGr) VALUES (?, ?, ?, ?, ?, 95, 110)"),
             {operatorCode, packCode, QString::fromUtf8(packName), dateTime, weightGr});
    }
    // The lists are refreshed first, so rows inserted through exec since the last build are seen.
    FillControlResult build(const QString& chooser = QStringLiteral("<Все>"))
    {
        m_goods.refresh();
        m_operators.refresh();
        return BuildFillControl(m_database.connection(), m_goods, m_operators, chooser, m_progress);
    }

    TempDatabase m_database;
    TableList m_goods{m_database.connection(), "packTable", {{"code", ""}, {"name", ""}}};
    TableList m_operators{m_database.connection(), "operatorTable", {{"code", ""}, {"name", ""}}};
    QuietProgress m_progress;
};

// Rows: the catalogue's codes in its order, then the others as they first came, then the
// registrations without a code; names from the catalogue, else from the registrations.
TEST_F(FillControlTest, RowsFollowTheCatalogueThenTheRegistrations)
{
    exec(QStringLiteral("INSERT INTO packTable (code, name) VALUES ('102', 'Соль'), "
                        "('101', 'Сахар'), ('104', 'Без регистраций')"));
    exec(QStringLiteral("INSERT INTO operatorTable (code, name) VALUES ('5', 'Иванова'), "
                        "('7', 'Петров')"));
    // Code 103 is used but is not in the catalogue, and one registration has an empty code. Code
    // 104 has no registrations and must not produce a row.
    registration("5", "103", "Чужой товар", "2024-03-15 08:00:00", 100);
    registration("5", "101", "сахар с весов", "2024-03-15 08:00:01", 101);
    registration("7", "", "", "2024-03-15 08:00:02", 50);
    registration("7", "101", "", "2024-03-15 08:00:03", 99);
    registration("7", "102", "", "2024-03-15 08:00:04", 250);
    registration("7", "105", "Новый товар", "2024-03-15 08:00:05", 100);
    // With a nominal of 100 g for code 101, the mean of 101 and 99 is exactly 100, which passes.
    ASSERT_TRUE(Nominals::Set(m_database.connection(), QStringLiteral("101"), 100, nullptr));

    // In one pass, and in two halves side by side (keys 1-3 and 4-6): the same rows, a code
    // first seen in the later half after those of the earlier.
    for (const qint64 rowsForTwo : {TableHalves::kRowsForTwo, qint64(2)}) {
        // SetRowsForTwo changes state shared with every later build. That is why it is set back to
        // kRowsForTwo once the loop ends.
        TableHalves::SetRowsForTwo(rowsForTwo);
        const FillControlResult all = build();
        ASSERT_TRUE(all.ok()) << all.error.toStdString();
        QStringList rows;
        for (const FillRow& row : all.rows) {
            QStringList weights;
            for (const qint32 weight : all.samples->weightsInTimeOrder(row.slot)) {
                weights << QString::number(weight);
            }
            rows << QStringLiteral("%1|%2|%3|%4|%5|%6-%7|%8")
                        .arg(row.code, row.name)
                        .arg(row.group.count())
                        .arg(row.inCatalogue)
                        .arg(row.judgement.verdictText())
                        .arg(row.group.lightestGr())
                        .arg(row.group.heaviestGr())
                        .arg(weights.join(QLatin1Char(' ')));
        }
        // Code 101 takes its name "Сахар" from the catalogue, not the name sent by the scales.
        // Codes 103 and 105 take the names from their registrations.
        EXPECT_EQ(rows, (QStringList{"102|Соль|1|1|Номинал не задан|250-250|250",
                                     "101|Сахар|2|1|Соответствует|99-101|101 99",
                                     "103|Чужой товар|1|0|Номинал не задан|100-100|100",
                                     "105|Новый товар|1|0|Номинал не задан|100-100|100",
                                     "||1|0|Номинал не задан|50-50|50"}))
            << rowsForTwo;
    }
    TableHalves::SetRowsForTwo(TableHalves::kRowsForTwo);

    // One operator's registrations only.
    const FillControlResult petrov = build(QStringLiteral("Петров"));
    // Petrov's rows are 102, 101, 105 and the empty code. His only 101 pack is 99 g, so the mean
    // falls below the 100 g nominal.
    ASSERT_EQ(petrov.rows.size(), 4U);
    EXPECT_EQ(petrov.rows[1].code, QStringLiteral("101"));
    EXPECT_EQ(petrov.rows[1].group.count(), 1);
    EXPECT_EQ(petrov.rows[1].judgement.verdictText(),
              QStringLiteral("Не соответствует: среднее ниже номинала"));
}

TEST_F(FillControlTest, AStoppedViewHasNoRows)
{
    exec(QStringLiteral("INSERT INTO packTable (code, name) VALUES ('101', 'Сахар')"));
    // The 70000 inserts run inside one transaction rather than one commit per row.
    m_database.exec(QStringLiteral("BEGIN"));
    for (int row = 0; row < 70000; ++row) {
        registration("5", "101", "", "2024-03-15 08:00:00", 100);
    }
    m_database.exec(QStringLiteral("COMMIT"));
    m_progress.cancelAt = 1; // the first keep-alive of the pass
    const FillControlResult stopped = build();
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.rows.empty());
}

// A nominal belongs to a code while the catalogue carries it; set, cleared and dropped with
// the last goods item of its code.
TEST_F(FillControlTest, NominalsFollowTheCodesOfTheCatalogue)
{
    Connection& connection = m_database.connection();
    // Items 1 and 2 share code 101, so deleting one of them must leave the nominal of 101 in
    // place.
    exec(QStringLiteral("INSERT INTO packTable (id, code, name) VALUES (1, '101', 'Сахар'), "
                        "(2, '101', 'Сахар в другой упаковке'), (3, '102', 'Соль')"));
    QString error;
    ASSERT_TRUE(Nominals::Set(connection, QStringLiteral("101"), 1000, &error));
    ASSERT_TRUE(Nominals::Set(connection, QStringLiteral("102"), 500, &error));
    ASSERT_TRUE(Nominals::Set(connection, QStringLiteral("102"), 250, &error)); // replaced
    EXPECT_EQ(*Nominals::Read(connection, &error),
              (QHash<QString, qint64>{{"101", 1000}, {"102", 250}}));

    // After this, 101 is still carried by item 2, while no item carries 102, so DropOrphans
    // removes only the nominal of 102.
    exec(QStringLiteral("DELETE FROM packTable WHERE id IN (1, 3)"));
    ASSERT_TRUE(Nominals::DropOrphans(connection, &error));
    EXPECT_EQ(*Nominals::Read(connection, &error), (QHash<QString, qint64>{{"101", 1000}}));

    // Setting nullopt clears the nominal of 101, which leaves no nominals at all.
    ASSERT_TRUE(Nominals::Set(connection, QStringLiteral("101"), std::nullopt, &error));
    EXPECT_TRUE(Nominals::Read(connection, &error)->isEmpty());
}

} // namespace
