/*
 * Fills a temporary database with four goods and their registered weights, builds the fill-control
 * view from it as the window would, and writes that view to an xlsx workbook. The workbook is read
 * back through WorkbookChecks as a JSON object holding cells by coordinate (value, type, number
 * format), column widths and the active cell. The tests check the layout, every figure, the frame
 * left with no rows, a stopped export that keeps the earlier file, and text cut at the cell limit.
 * Progress objects either record the export's moves or stop it at a chosen one.
 */
#include "export/FillControlWorkbook.h"

#include "QuietProgress.h"
#include "TempDatabase.h"
#include "WorkbookChecks.h"
#include "control/FillControl.h"
#include "storage/TableList.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace WorkbookChecks;

// One header per column, A through O; the layout test finds them in row 5 by index.
const QStringList kHeaders = {"Код товара",
                              "Наименование товара",
                              "Кол-во, шт.",
                              "Среднее, г",
                              "СКО, г",
                              "Мин., г",
                              "Макс., г",
                              "Номинал, г",
                              "TNE, г",
                              "Ниже Qn − TNE, шт.",
                              "Ниже Qn − TNE, %",
                              "Ниже Qn − 2·TNE, шт.",
                              "Перевес сверх номинала, кг",
                              "Перевес, % от Qn·n",
                              "Заключение"};

// The goods of the fixture: code, name, nominal (0 for none) and the weights registered.
struct Goods {
    const char* code;
    const char* name;
    // 0 means no packNominal row is inserted, which the view reports in the conclusion column as
    // no nominal.
    int nominalGr;
    std::vector<int> weightsGr;
};

// Qn 500 g: TNE 15 g, one pack of four below T1 = 485 g, the mean 495 g.
// No nominal. Qn 3 g: below the smallest nominal judged, one pack.
// Qn 100 g: TNE 4.5 g; the mean 100.125 g and the give-away 0.125 % are halves that the view
// rounds to even.
const std::vector<Goods> kGoods = {
    {"1", "Сыр", 500, {500, 502, 498, 480}},
    {"2", "Мука", 0, {1000, 1001}},
    {"3", "Перец", 3, {4}},
    {"4", "Соль", 100, {100, 100, 100, 100, 100, 100, 100, 101}},
};

class FillControlWorkbookTest : public ::testing::Test {
protected:
    // Each weight becomes one registration with a rising regId, and the minute of its time is that
    // number padded to two digits: the 15 weights get minutes 01 to 15.
    void SetUp() override
    {
        m_target = m_out.path() + QStringLiteral("/fill.xlsx");
        int regId = 0;
        for (const Goods& goods : kGoods) {
            // One query object is reused, re-prepared for each statement.
            QSqlQuery query(m_db.connection().database());
            ASSERT_TRUE(query.prepare(
                QStringLiteral("INSERT INTO packTable (isDefault, code, name, minGr, maxGr, "
                               "tareGr) VALUES (0, ?, ?, '1', '2000', '0')")));
            query.addBindValue(QString::fromUtf8(goods.code));
            query.addBindValue(QString::fromUtf8(goods.name));
            ASSERT_TRUE(query.exec());
            // Goods 2 has nominal 0 and so gets no nominal row.
            if (goods.nominalGr > 0) {
                ASSERT_TRUE(query.prepare(
                    QStringLiteral("INSERT INTO packNominal (code, nominalGr) VALUES (?, ?)")));
                query.addBindValue(QString::fromUtf8(goods.code));
                query.addBindValue(goods.nominalGr);
                ASSERT_TRUE(query.exec());
            }
            for (const int weight : goods.weightsGr) {
                ASSERT_TRUE(query.prepare(QStringLiteral(
                    "INSERT INTO reportTable (regId, datetime, scalesCode, operatorCode, "
                    "operatorName, packCode, packName, weightGr, minGr, maxGr, tareGr) "
                    "VALUES (?, ?, 'S1', '7', 'Иванов', ?, ?, ?, 1, 2000, 0)")));
                query.addBindValue(++regId);
                query.addBindValue(
                    QStringLiteral("2024-03-15 08:%1:00").arg(regId, 2, 10, QLatin1Char('0')));
                query.addBindValue(QString::fromUtf8(goods.code));
                query.addBindValue(QString::fromUtf8(goods.name));
                query.addBindValue(weight);
                ASSERT_TRUE(query.exec());
            }
        }
    }

    // The view of every operator, as the window would export it.
    std::vector<FillRow> viewRows()
    {
        TableList goods(m_db.connection(), QStringLiteral("packTable"),
                        {{"code", ""}, {"name", ""}});
        TableList operators(m_db.connection(), QStringLiteral("operatorTable"),
                            {{"code", ""}, {"name", ""}});
        QuietProgress building;
        // With the all-operators choice the view holds one row per goods, which the layout test
        // checks against kGoods.
        FillControlResult view = BuildFillControl(m_db.connection(), goods, operators,
                                                  QStringLiteral("<Все>"), building);
        EXPECT_TRUE(view.ok()) << view.error.toStdString();
        return std::move(view.rows);
    }

    WorkbookResult write(const std::vector<FillRow>& rows, Progress& progress)
    {
        // Every test writes to the same target, with the same title and operator lines for rows 1
        // and 2.
        return WriteFillControlWorkbook(
            rows, m_target, {QStringLiteral("Контроль фасовки"), QStringLiteral("Оператор: <Все>")},
            progress);
    }

    TempDatabase m_db;
    QTemporaryDir m_out;
    QString m_target;
};

TEST_F(FillControlWorkbookTest, LayoutOfTheSummaryReports)
{
    const std::vector<FillRow> rows = viewRows();
    ASSERT_EQ(rows.size(), kGoods.size());
    RecordingProgress progress;
    const WorkbookResult result = write(rows, progress);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();

    const QJsonObject book = readWorkbook(m_target);
    EXPECT_EQ(book[QStringLiteral("sheets")].toInt(), 1);
    EXPECT_EQ(cell(book, "A1")[QStringLiteral("v")].toString(), QStringLiteral("Контроль фасовки"));
    EXPECT_EQ(cell(book, "A1")[QStringLiteral("size")].toDouble(), 14);
    // Row 1 is banded across the 15 columns; P1, the 16th, stays empty.
    expectBand(book, 1, 15, "FFFF00");
    EXPECT_TRUE(cell(book, "P1").isEmpty());
    EXPECT_EQ(cell(book, "A2")[QStringLiteral("v")].toString(), QStringLiteral("Оператор: <Все>"));
    expectDateLine(book, "A3");
    // Row 4 is left blank between the heading lines and the header row.
    EXPECT_TRUE(cell(book, "A4").isEmpty());

    // Expected widths in character units, one per header. The file holds them with added padding,
    // hence the 0.75 tolerance.
    const QList<double> widths = {18, 25, 18, 18, 18, 18, 18, 18, 18, 18, 18, 20, 18, 18, 60};
    const QJsonObject bookWidths = book[QStringLiteral("widths")].toObject();
    for (int column = 0; column < kHeaders.size(); ++column) {
        const QString coordinate = columnName(column) + QStringLiteral("5");
        EXPECT_EQ(book[QStringLiteral("cells")]
                      .toObject()[coordinate]
                      .toObject()[QStringLiteral("v")]
                      .toString(),
                  kHeaders[column])
            << coordinate.toStdString();
        // The file stores the width with the padding the program adds (18 -> 18.71).
        EXPECT_NEAR(bookWidths[columnName(column)].toDouble(), widths[column], 0.75)
            << coordinate.toStdString();
    }
    expectBand(book, 5, 15, "C0C0C0");
    EXPECT_TRUE(cell(book, "P5").isEmpty());

    // The four data rows fill rows 6 to 9, so the closing line falls on row 10 and the cursor is
    // left on the row after it.
    EXPECT_EQ(cell(book, "A10")[QStringLiteral("v")].toString(), QStringLiteral("Конец документа"));
    expectBand(book, 10, 15, "C0C0C0");
    EXPECT_TRUE(cell(book, "A11").isEmpty());
    EXPECT_EQ(book[QStringLiteral("active")].toString(), QStringLiteral("A11"));

    // Two stages: one step per data row, then compression counted up to 100.
    EXPECT_EQ(progress.calls, QStringList({"begin 4 Сохранение данных в Excel...",
                                           "begin 100 Сжатие файла...", "end"}));
    EXPECT_EQ(progress.steps, 4);
    ASSERT_FALSE(progress.advances.isEmpty());
    EXPECT_EQ(progress.advances.last(), 100);
}

// Every cell of the four rows: numbers in the view's decimals, "—" where the view has no
// figure, nothing where there is no nominal to measure against.
TEST_F(FillControlWorkbookTest, FiguresAsTheViewShowsThem)
{
    RecordingProgress progress;
    ASSERT_TRUE(write(viewRows(), progress).ok());
    const QJsonObject book = readWorkbook(m_target);

    // Row 7 has no nominal, so H to N stay empty. The mean of 1000 and 1001 is 1000.5, and the
    // spread is √0.5 ≈ 0.71.
    const QJsonValue none(QJsonValue::Null);
    // Row 8 is one pack of 4 g against Qn 3 g, so it has no spread, TNE or counts and shows the
    // dash; 1 g over is 0.001 kg, and 1/3 = 33.33 %.
    const QString dash = QStringLiteral("—");
    // Row 9 is seven packs of 100 g and one of 101 g. The mean 100.125 shows as 100.12, the spread
    // is √(0.875/7) ≈ 0.35, and the give-away 1/800 = 0.125 % shows as 0.12.
    struct Cell {
        const char* coordinate;
        QJsonValue value; // a number, a text, or null for an empty cell
        const char* format;
    };
    // In row 6, 500+502+498+480 = 1980, so the mean is 495. The squared deviations 25+49+9+225 =
    // 308, over n−1 = 3, give 102.67, root 10.13. Only 480 lies below 485, 1 of 4 = 25 %. Only 502
    // exceeds 500, by 2 g = 0.002 kg, which is 2/2000 = 0.1 % of Qn·n.
    const Cell cells[] = {
        {"A6", "1", "General"},
        {"B6", "Сыр", "General"},
        {"C6", 4, "General"},
        {"D6", 495, "0.00"},
        {"E6", 10.13, "0.00"},
        {"F6", 480, "General"},
        {"G6", 502, "General"},
        {"H6", 500, "General"},
        {"I6", 15, "0.0"},
        {"J6", 1, "General"},
        {"K6", 25, "0.00"},
        {"L6", 0, "General"},
        {"M6", 0.002, "0.000"},
        {"N6", 0.1, "0.00"},
        {"O6", "Не соответствует: среднее ниже номинала; ниже Qn − TNE более 2,5 % упаковок",
         "General"},

        {"A7", "2", "General"},
        {"C7", 2, "General"},
        {"D7", 1000.5, "0.00"},
        {"E7", 0.71, "0.00"},
        {"F7", 1000, "General"},
        {"G7", 1001, "General"},
        {"H7", none, ""},
        {"I7", none, ""},
        {"J7", none, ""},
        {"K7", none, ""},
        {"L7", none, ""},
        {"M7", none, ""},
        {"N7", none, ""},
        {"O7", "Номинал не задан", "General"},

        {"C8", 1, "General"},
        {"D8", 4, "0.00"},
        {"E8", dash, "General"},
        {"H8", 3, "General"},
        {"I8", dash, "General"},
        {"J8", dash, "General"},
        {"K8", dash, "General"},
        {"L8", dash, "General"},
        {"M8", 0.001, "0.000"},
        {"N8", 33.33, "0.00"},
        {"O8", dash, "General"},

        {"C9", 8, "General"},
        {"D9", 100.12, "0.00"},
        {"E9", 0.35, "0.00"},
        {"H9", 100, "General"},
        {"I9", 4.5, "0.0"},
        {"J9", 0, "General"},
        {"K9", 0, "0.00"},
        {"L9", 0, "General"},
        {"M9", 0.001, "0.000"},
        {"N9", 0.12, "0.00"},
        {"O9", "Соответствует", "General"},
    };
    for (const Cell& expected : cells) {
        SCOPED_TRACE(expected.coordinate);
        const QJsonObject actual = cell(book, expected.coordinate);
        // A null expectation requires that the workbook holds nothing at all for that coordinate.
        if (expected.value.isNull()) {
            EXPECT_TRUE(actual.isEmpty());
            continue;
        }
        const QJsonValue value = actual[QStringLiteral("v")];
        if (expected.value.isString()) {
            EXPECT_EQ(actual[QStringLiteral("t")].toString(), QStringLiteral("str"));
            EXPECT_EQ(value.toString(), expected.value.toString());
        } else {
            // A type other than "str" means the figure is stored as a number, which is what
            // carries the format.
            EXPECT_NE(actual[QStringLiteral("t")].toString(), QStringLiteral("str"));
            EXPECT_EQ(value.toDouble(-1), expected.value.toDouble());
            EXPECT_EQ(actual[QStringLiteral("fmt")].toString(), QLatin1String(expected.format));
        }
    }
}

TEST_F(FillControlWorkbookTest, NoRowsStillHasItsFrame)
{
    RecordingProgress progress;
    // With no rows, the header still sits in row 5 and the closing line moves up to row 6; no row
    // steps are reported.
    ASSERT_TRUE(write({}, progress).ok());
    const QJsonObject book = readWorkbook(m_target);
    EXPECT_EQ(cell(book, "O5")[QStringLiteral("v")].toString(), QStringLiteral("Заключение"));
    EXPECT_EQ(cell(book, "A6")[QStringLiteral("v")].toString(), QStringLiteral("Конец документа"));
    EXPECT_EQ(book[QStringLiteral("active")].toString(), QStringLiteral("A7"));
    EXPECT_EQ(progress.steps, 0);
}

// Stopped while rows are written or while the file is compressed: the earlier file stays as
// it was and no temporary file is left.
TEST_F(FillControlWorkbookTest, AStoppedExportKeepsTheEarlierFile)
{
    const std::vector<FillRow> rows = viewRows();
    // A file already at the target stands for an earlier export.
    QFile previous(m_target);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("old contents");
    previous.close();
    // The 2nd move is a row; the 5th the first move of the compression stage.
    for (const int stopAt : {2, 5}) {
        SCOPED_TRACE(stopAt);
        QuietProgress stopping;
        stopping.cancelAt = stopAt;
        const WorkbookResult result = write(rows, stopping);
        // A stop is reported as cancelled, not as an error, so ok() stays true.
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        // Hidden entries are listed too, so a leftover temporary file of any name would show.
        EXPECT_EQ(
            QDir(m_out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"fill.xlsx"}));
        ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
        EXPECT_EQ(previous.readAll(), QByteArray("old contents"));
        previous.close();
    }
}

} // namespace

namespace {

// A name longer than a cell holds is cut at the limit and counted, for the window's note.
TEST_F(FillControlWorkbookTest, TextLongerThanACellIsCutAndCounted)
{
    QSqlQuery query(m_db.connection().database());
    // Only the first goods is renamed. Its text is all 'x', so it can be placed straight into the
    // SQL.
    ASSERT_TRUE(query.exec(QStringLiteral("UPDATE packTable SET name = '%1' WHERE code = '1'")
                               .arg(QString(40000, QLatin1Char('x')))));
    RecordingProgress progress;
    const WorkbookResult result = write(viewRows(), progress);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // Exactly one cell was cut: the name in B6.
    EXPECT_EQ(result.cutCells, 1);
    const QJsonObject book = readWorkbook(m_target);
    // The cut keeps exactly kCellCharacters characters.
    EXPECT_EQ(cell(book, "B6")[QStringLiteral("v")].toString(),
              QString(WorkbookLimits::kCellCharacters, QLatin1Char('x')));
}

} // namespace
