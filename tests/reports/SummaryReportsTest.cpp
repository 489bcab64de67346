#include "reports/SummaryReports.h"

#include "QuietProgress.h"
#include "TempDatabase.h"
#include "storage/Progress.h"
#include "storage/TableHalves.h"
#include "storage/TableList.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

class CountingProgress : public Progress {
public:
    void LockPages(bool) override {}
    void BeginProgress(int total, const QString& caption) override
    {
        ++begun;
        this->total = total;
        this->caption = caption;
        steps = 0;
    }
    void StepProgress() override { ++steps; }
    void EndProgress() override { ++ended; }

    int begun = 0;
    int ended = 0;
    int total = -1;
    int steps = 0;
    QString caption;
};

// code, name, sumWeight, quantity, averageWeight, percentDownweight, percentUpweight,
// sumHours, minutesPerReg
using Rows = QList<QStringList>;

struct Footer {
    QString weight, quantity, hours;
};

class SummaryReportsTest : public ::testing::Test {
protected:
    void addGoods(const QString& code, const QString& name)
    {
        insert(QStringLiteral("INSERT INTO packTable (code, name) VALUES (?, ?)"), {code, name});
    }
    void addOperator(const QString& code, const QString& name)
    {
        insert(QStringLiteral("INSERT INTO operatorTable (code, name) VALUES (?, ?)"),
               {code, name});
    }
    // Registrations are stored in call order, which is their key order.
    void addRegistration(const QVariant& operatorCode, const QVariant& packCode,
                         const QString& datetime, const QVariant& weightGr, qint64 minGr,
                         qint64 maxGr)
    {
        insert(QStringLiteral("INSERT INTO reportTable (operatorCode, packCode, datetime, "
                              "weightGr, minGr, maxGr) VALUES (?, ?, ?, ?, ?, ?)"),
               {operatorCode, packCode, datetime, weightGr, minGr, maxGr});
    }

    // The shop floor most cases use: two operators, a goods item without a code and one
    // without registrations, registrations of an unknown goods item and an unknown operator.
    void seedShift()
    {
        addGoods("101", "Сахар");
        addGoods("102", "Мука");
        addGoods("", "Без кода");
        addGoods("103", "Крупа");
        addOperator("5", "Иванова");
        addOperator("7", "Петров");
        const QString day = QStringLiteral("2024-03-15 ");
        addRegistration("5", "101", day + "10:00:00", 480, 490, 520);
        addRegistration("7", "101", day + "10:00:40", 500, 490, 520);
        addRegistration("5", "101", day + "10:01:30", 530, 490, 520);
        addRegistration("7", "102", day + "10:01:50", 1000, 900, 1100);
        addRegistration("7", "102", day + "10:02:10", 1001, 900, 1100);
        addRegistration("5", "", day + "10:03:00", 250, 200, 300);
        addRegistration("7", "999", day + "10:03:10", 700, 600, 800);
        addRegistration("", "101", day + "10:03:20", 510, 490, 520);
        addRegistration("9", "102", day + "10:03:40", 950, 900, 1100);
    }

    Rows reportRows(const QString& table)
    {
        const QString codeName = table == QLatin1String("reportOperators")
                                     ? QStringLiteral("packCode, packName")
                                     : QStringLiteral("operatorCode, operatorName");
        QSqlQuery query(m_database.connection().database());
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT %1, sumWeight, quantity, averageWeight, "
                                              "percentDownweight, percentUpweight, sumHours, "
                                              "minutesPerReg FROM %2 ORDER BY id")
                                   .arg(codeName, table)));
        Rows rows;
        while (query.next()) {
            QStringList row;
            for (int column = 0; column < 9; ++column) {
                row << query.value(column).toString();
            }
            rows << row;
        }
        return rows;
    }

    void expectFooter(const SummaryReportResult& result, const Footer& footer)
    {
        EXPECT_EQ(result.totalLabel, "Итого:");
        EXPECT_EQ(result.totalWeight, footer.weight);
        EXPECT_EQ(result.totalQuantity, footer.quantity);
        EXPECT_EQ(result.totalHours, footer.hours);
    }

    TempDatabase m_database;
    TableList m_goods{m_database.connection(), "packTable", {{"code", ""}, {"name", ""}}};
    TableList m_operators{m_database.connection(), "operatorTable", {{"code", ""}, {"name", ""}}};
    CountingProgress m_progress;

private:
    void insert(const QString& sql, const QVariantList& values)
    {
        QSqlQuery query(m_database.connection().database());
        ASSERT_TRUE(query.prepare(sql));
        for (const QVariant& value : values) {
            query.addBindValue(value);
        }
        ASSERT_TRUE(query.exec()) << sql.toStdString();
    }
};

const Rows kShiftOfAll{
    // 10:00:00, 10:00:40, 10:01:30, 10:03:20 of both operators and of no operator
    {"101", "Сахар", "2,020", "4", "0,505", "25", "25", "0,02", "0,37"},
    // 10:01:50, 10:02:10, 10:03:40, the last one of an operator not in the catalogue
    {"102", "Мука", "2,951", "3", "0,984", "0", "0", "0,01", "0,12"},
    {"", "", "0,250", "1", "0,250", "0", "0", "0", "0"},
};
const Footer kShiftOfAllFooter{"5,221", "8", "0,03"};

const Rows kShiftOfPetrov{
    {"101", "Сахар", "0,500", "1", "0,500", "0", "0", "0", "0"},
    {"102", "Мука", "2,001", "2", "1,000", "0", "0", "0,01", "0,17"},
};
const Footer kShiftOfPetrovFooter{"2,501", "3", "0,01"};

struct Report {
    decltype(&BuildOperatorReport) build;
    const char* table;
    int steps; // on the shift above
    const char* caption;
};
// One step per goods item, the one without a code included.
const Report kOperatorReport{BuildOperatorReport, "reportOperators", 4,
                             "Формирование отчета по оператору..."};
// One step per operator of the catalogue.
const Report kGoodsReport{BuildGoodsReport, "reportGoods", 2, "Формирование отчета по товару..."};

} // namespace

// Each report is of all, or of the one item its chooser names exactly; any other text, a
// different case or a trailing blank included, means all.
TEST_F(SummaryReportsTest, ReportOfAllOrOfTheItemNamedExactly)
{
    seedShift();
    struct Case {
        const Report& report;
        QString chooser;
        Rows rows;
        Footer footer;
    };
    const Case cases[] = {
        {kOperatorReport, "<Все>", kShiftOfAll, kShiftOfAllFooter},
        {kOperatorReport, "", kShiftOfAll, kShiftOfAllFooter},
        {kOperatorReport, "Сидоров", kShiftOfAll, kShiftOfAllFooter},
        {kOperatorReport, "петров", kShiftOfAll, kShiftOfAllFooter},
        {kOperatorReport, "Петров ", kShiftOfAll, kShiftOfAllFooter},
        {kOperatorReport, "Петров", kShiftOfPetrov, kShiftOfPetrovFooter},
        {kGoodsReport,
         "<Все>",
         {
             // 10:00:00, 10:01:30, 10:03:00: no gap within a minute
             {"5", "Иванова", "1,260", "3", "0,420", "33,33", "33,33", "0", "0"},
             // 10:00:40, 10:01:50, 10:02:10, 10:03:10, one of a goods item not in the catalogue
             {"7", "Петров", "3,201", "4", "0,800", "0", "0", "0,02", "0,33"},
             {"", "", "0,510", "1", "0,510", "0", "0", "0", "0"},
         },
         {"4,971", "8", "0,02"}},
        {kGoodsReport, "Крупа", {}, {"0,000", "0", "0"}},
        {kGoodsReport,
         "Мука",
         {{"7", "Петров", "2,001", "2", "1,000", "0", "0", "0,01", "0,17"}},
         {"2,001", "2", "0,01"}},
    };
    // In one pass, and in two halves side by side: the goods report's 60 s gap of Петров
    // (10:02:10, 10:03:10) crosses the seam.
    for (int run = 0; run < 2 * static_cast<int>(std::size(cases)); ++run) {
        const Case& c = cases[run / 2];
        const qint64 rowsForTwo = run % 2 == 0 ? TableHalves::kRowsForTwo : 2;
        SCOPED_TRACE(std::string(c.report.table) + ", " + c.chooser.toStdString() + ", " +
                     std::to_string(rowsForTwo));
        TableHalves::SetRowsForTwo(rowsForTwo);
        m_progress = CountingProgress();
        const SummaryReportResult result =
            c.report.build(m_database.connection(), m_goods, m_operators, c.chooser, m_progress);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(reportRows(c.report.table), c.rows);
        EXPECT_EQ(result.rows, c.rows.size());
        expectFooter(result, c.footer);
        EXPECT_EQ(m_progress.begun, 1);
        EXPECT_EQ(m_progress.total, c.report.steps);
        EXPECT_EQ(m_progress.steps, c.report.steps);
        EXPECT_EQ(m_progress.ended, 1);
        EXPECT_EQ(m_progress.caption, c.report.caption);
    }
    TableHalves::SetRowsForTwo(TableHalves::kRowsForTwo);
}

// Rows, and the chooser, follow the lists' present order rather than the order of addition.
TEST_F(SummaryReportsTest, CatalogueOrderOfTheListsIsHonoured)
{
    seedShift();
    addOperator("5", "Петров"); // a namesake of code 7's, first when ordered by code
    m_goods.setOrder("name");
    m_operators.setOrder("code");

    SummaryReportResult result =
        BuildOperatorReport(m_database.connection(), m_goods, m_operators, "<Все>", m_progress);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(reportRows("reportOperators"),
              (Rows{kShiftOfAll[1], kShiftOfAll[0], kShiftOfAll[2]}));

    result =
        BuildOperatorReport(m_database.connection(), m_goods, m_operators, "Петров", m_progress);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(reportRows("reportOperators"),
              (Rows{{"101", "Сахар", "1,010", "2", "0,505", "50", "50", "0", "0"},
                    {"", "", "0,250", "1", "0,250", "0", "0", "0", "0"}}));

    result = BuildGoodsReport(m_database.connection(), m_goods, m_operators, "<Все>", m_progress);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const Rows rows = reportRows("reportGoods");
    ASSERT_EQ(rows.size(), 4);
    // Ordered by code: the namesake has the same code, so the same group again.
    EXPECT_EQ(rows[0].mid(0, 4), (QStringList{"5", "Иванова", "1,260", "3"}));
    EXPECT_EQ(rows[1].mid(0, 4), (QStringList{"5", "Петров", "1,260", "3"}));
    EXPECT_EQ(rows[2].mid(0, 4), (QStringList{"7", "Петров", "3,201", "4"}));
    EXPECT_EQ(rows[3].mid(0, 4), (QStringList{"", "", "0,510", "1"}));
    expectFooter(result, {"6,231", "11", "0,02"});
}

// A name twice in the goods catalogue picks the first item; a code twice gives a row each,
// both in the totals.
TEST_F(SummaryReportsTest, RepeatedNamesAndCodesInTheCatalogue)
{
    addGoods("201", "Чай");
    addGoods("202", "Чай");
    addGoods("201", "Чай крупнолистовой");
    addOperator("1", "Орлова");
    addRegistration("1", "201", "2024-03-15 09:00:00", 100, 90, 110);
    addRegistration("1", "202", "2024-03-15 09:00:30", 300, 290, 310);

    SummaryReportResult result =
        BuildGoodsReport(m_database.connection(), m_goods, m_operators, "Чай", m_progress);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(reportRows("reportGoods"),
              (Rows{{"1", "Орлова", "0,100", "1", "0,100", "0", "0", "0", "0"}}));
    expectFooter(result, {"0,100", "1", "0"});

    result =
        BuildOperatorReport(m_database.connection(), m_goods, m_operators, "<Все>", m_progress);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(reportRows("reportOperators"),
              (Rows{{"201", "Чай", "0,100", "1", "0,100", "0", "0", "0", "0"},
                    {"202", "Чай", "0,300", "1", "0,300", "0", "0", "0", "0"},
                    {"201", "Чай крупнолистовой", "0,100", "1", "0,100", "0", "0", "0", "0"}}));
    expectFooter(result, {"0,500", "3", "0"});
    EXPECT_EQ(m_progress.total, 3);
}

// Sums beyond 32 bits; NULL weights count as 0 g and a NULL code as an empty one.
TEST_F(SummaryReportsTest, LargeSumsAndMissingValues)
{
    addGoods("1", "Цемент");
    addOperator("3", "Кузнецов");
    addRegistration("3", "1", "2024-03-15 09:00:00", 2'000'000'000, 0, 3'000'000'000LL);
    addRegistration("3", "1", "2024-03-15 09:00:10", 2'000'000'001, 0, 3'000'000'000LL);
    addRegistration("3", "1", "2024-03-15 09:00:20", QVariant(), 10, 20);
    addRegistration("3", QVariant(), "2024-03-15 09:00:30", 300, 200, 400);

    const SummaryReportResult result =
        BuildOperatorReport(m_database.connection(), m_goods, m_operators, "<Все>", m_progress);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(
        reportRows("reportOperators"),
        (Rows{{"1", "Цемент", "4000000,001", "3", "1333333,334", "33,33", "0", "0,01", "0,12"},
              {"", "", "0,300", "1", "0,300", "0", "0", "0", "0"}}));
    expectFooter(result, {"4000000,301", "4", "0,01"});
}

// Nothing to show: the old rows are gone and the footer shows zeros.
TEST_F(SummaryReportsTest, EmptyReport)
{
    seedShift();
    m_database.exec("DELETE FROM reportTable");
    m_database.exec("INSERT INTO reportOperators (packCode) VALUES ('old')");
    m_database.exec("INSERT INTO reportGoods (operatorCode) VALUES ('old')");

    for (const Report* report : {&kOperatorReport, &kGoodsReport}) {
        SCOPED_TRACE(report->table);
        const SummaryReportResult result =
            report->build(m_database.connection(), m_goods, m_operators, "<Все>", m_progress);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(result.rows, 0);
        expectFooter(result, {"0,000", "0", "0"});
    }
    EXPECT_EQ(reportRows("reportOperators"), Rows{});
    EXPECT_EQ(reportRows("reportGoods"), Rows{});
}

// A database fault is reported with the database's text, and the caller's transaction is
// left alone.
TEST_F(SummaryReportsTest, FaultsAreReported)
{
    seedShift();
    m_database.exec("DROP TABLE reportGoods");
    SummaryReportResult result =
        BuildGoodsReport(m_database.connection(), m_goods, m_operators, "<Все>", m_progress);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.error.contains("reportGoods")) << result.error.toStdString();
    EXPECT_EQ(result.rows, 0);
    EXPECT_EQ(m_progress.begun, m_progress.ended);

    m_database.exec("BEGIN");
    m_database.exec("INSERT INTO reportOperators (packCode) VALUES ('kept')");
    result =
        BuildOperatorReport(m_database.connection(), m_goods, m_operators, "<Все>", m_progress);
    EXPECT_FALSE(result.ok());
    m_database.exec("COMMIT");
    EXPECT_EQ(m_database.scalar("SELECT packCode FROM reportOperators").toString(), "kept");
}

namespace {

// A stopped report leaves its table empty, never half a report, and keeps the connection
// usable for the next one.
TEST_F(SummaryReportsTest, AStoppedReportIsEmpty)
{
    seedShift();
    ASSERT_TRUE(m_goods.refresh());
    ASSERT_TRUE(m_operators.refresh());
    ASSERT_TRUE(BuildOperatorReport(m_database.connection(), m_goods, m_operators,
                                    QStringLiteral("<Все>"), m_progress)
                    .ok());
    ASSERT_FALSE(reportRows(QStringLiteral("reportOperators")).isEmpty());
    QuietProgress stopping;
    stopping.cancelAt = 2;
    const SummaryReportResult stopped = BuildOperatorReport(
        m_database.connection(), m_goods, m_operators, QStringLiteral("<Все>"), stopping);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.ok()) << stopped.error.toStdString();
    EXPECT_TRUE(stopped.totalLabel.isEmpty());
    EXPECT_TRUE(reportRows(QStringLiteral("reportOperators")).isEmpty());
    EXPECT_EQ(BuildOperatorReport(m_database.connection(), m_goods, m_operators,
                                  QStringLiteral("<Все>"), m_progress)
                  .rows,
              3);
}

} // namespace

namespace {

// The report grids show only the beginning of a text too long to lay out on every repaint;
// the stored row keeps it whole.
TEST(SummaryGridTest, LongTextsAreShownByTheirBeginning)
{
    TempDatabase database;
    QSqlQuery insert(database.connection().database());
    ASSERT_TRUE(insert.prepare(
        QStringLiteral("INSERT INTO reportGoods (operatorCode, operatorName) VALUES (?, ?)")));
    insert.addBindValue(QStringLiteral("7"));
    insert.addBindValue(QStringLiteral("Ж").repeated(10'000'000));
    ASSERT_TRUE(insert.exec());
    TableList list(database.connection(), QStringLiteral("reportGoods"),
                   {{QStringLiteral("operatorCode"), QStringLiteral("Код оператора")},
                    {QStringLiteral("operatorName"), QStringLiteral("ФИО оператора")}});
    ASSERT_TRUE(list.refresh());
    EXPECT_EQ(list.index(0, 0).data().toString(), QStringLiteral("7"));
    EXPECT_EQ(list.index(0, 1).data().toString(),
              QStringLiteral("Ж").repeated(300) + QStringLiteral("…"));
    EXPECT_EQ(list.text(0, QStringLiteral("operatorName")).size(), 10'000'000);
}

} // namespace
