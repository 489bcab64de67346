/*
 * Tests the xlsx writers for the registrations list and the two summary reports. Each workbook is
 * read back through openpyxl (WorkbookChecks), and the tests check cell values, value types,
 * number formats, fills, column widths and the active cell. Rows reach the temporary database
 * through addRegistration, addSummaryRow or addWeights, and writeRegs calls the registrations
 * writer with the fixture's RecordingProgress. Progress is expected in two stages: one step per
 * row under the Excel caption, then a 100-part compression stage moved through AdvanceProgress.
 * The failure and stop tests check that an earlier file survives with nothing beside it, and
 * WorkbookLimits is checked directly for the row and cell-text limits.
 */
#include "export/WorkbookWriter.h"

#include "export/SheetWriter.h"

#include "QuietProgress.h"
#include "TempDatabase.h"
#include "WorkbookChecks.h"
#include "storage/Progress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace WorkbookChecks;

class WorkbookWriterTest : public ::testing::Test {
protected:
    // Every test writes report.xlsx inside the temporary folder.
    void SetUp() override { m_target = m_out.path() + QStringLiteral("/report.xlsx"); }

    // Takes eleven values in the column order of the INSERT. A failing ASSERT returns only from
    // this helper.
    void addRegistration(const QVariantList& values)
    {
        QSqlQuery query(m_db.connection().database());
        ASSERT_TRUE(query.prepare(QStringLiteral(
            "INSERT INTO reportTable (regId, datetime, scalesCode, operatorCode, operatorName, "
            "packCode, packName, weightGr, minGr, maxGr, tareGr) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")));
        for (const QVariant& value : values) {
            query.addBindValue(value);
        }
        ASSERT_TRUE(query.exec());
    }
    // reportGoods holds operator codes and names, and the other summary table holds pack codes and
    // names. The seven values are bound in order as text.
    void addSummaryRow(const QString& table, const QStringList& values)
    {
        const QString codeName = table == QStringLiteral("reportGoods")
                                     ? QStringLiteral("operatorCode, operatorName")
                                     : QStringLiteral("packCode, packName");
        QSqlQuery query(m_db.connection().database());
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO %1 (%2, sumWeight, quantity, "
                                                 "averageWeight, percentDownweight, "
                                                 "percentUpweight) VALUES (?, ?, ?, ?, ?, ?, ?)")
                                      .arg(table, codeName)));
        for (const QString& value : values) {
            query.addBindValue(value);
        }
        ASSERT_TRUE(query.exec());
    }
    // A registration with the given datetime and weights, the rest fixed.
    void addWeights(const QVariant& datetime, const QVariantList& grams)
    {
        // Fixes the first seven columns; the four grams that follow fill weightGr, minGr, maxGr
        // and tareGr.
        addRegistration(QVariantList{1, datetime, QStringLiteral("S1"), QStringLiteral("7"),
                                     QStringLiteral("Иванов"), QStringLiteral("42"),
                                     QStringLiteral("Сыр")} +
                        grams);
    }

    WorkbookResult writeRegs()
    {
        // The second heading line is empty; the layout tests show that this leaves no row for it,
        // so the date goes on row 2.
        return WriteRegsWorkbook(m_db.connection(), m_target,
                                 {QStringLiteral("Список регистраций"), QString()}, m_progress);
    }

    TempDatabase m_db;
    QTemporaryDir m_out;
    QString m_target;
    RecordingProgress m_progress;
};

// The expected layout is title on row 1, date on row 2, an empty row 3, headers on row 4, the data
// row on 5, "Конец документа" on 6 and the active cell at A7.
TEST_F(WorkbookWriterTest, RegistrationsListLayout)
{
    addRegistration({123456789, QStringLiteral("2024-03-15 08:30:05"), QStringLiteral("S-01"),
                     QStringLiteral("7"), QStringLiteral("Иванов И. И."), QStringLiteral("42"),
                     QStringLiteral("Сыр «Российский»"), 1234, 1200, 1300, 15});
    const WorkbookResult result = writeRegs();
    ASSERT_TRUE(result.ok()) << result.error.toStdString();

    const QJsonObject book = readWorkbook(m_target);
    EXPECT_EQ(book[QStringLiteral("sheets")].toInt(), 1);
    const QJsonObject title = cell(book, "A1");
    EXPECT_EQ(title[QStringLiteral("v")].toString(), QStringLiteral("Список регистраций"));
    EXPECT_EQ(title[QStringLiteral("size")].toDouble(), 14);
    // Eleven columns, A to K, each filled yellow and bold.
    expectBand(book, 1, 11, "FFFF00");
    expectDateLine(book, "A2");
    for (const char* empty : {"A3", "B3"}) {
        EXPECT_TRUE(cell(book, empty).isEmpty()) << empty;
    }

    const QStringList headers = {"Номер регистрации",   "Дата/время",    "Код весов",
                                 "Код оператора",       "ФИО оператора", "Код товара",
                                 "Наименование товара", "Вес, кг",       "Мин. вес, кг",
                                 "Макс. вес, кг",       "Вес тары, кг"};
    const QList<double> widths = {18, 20, 18, 18, 25, 18, 25, 15, 15, 15, 15};
    const QJsonObject bookWidths = book[QStringLiteral("widths")].toObject();
    for (int column = 0; column < headers.size(); ++column) {
        const QString coordinate = columnName(column) + QStringLiteral("4");
        EXPECT_EQ(book[QStringLiteral("cells")]
                      .toObject()[coordinate]
                      .toObject()[QStringLiteral("v")]
                      .toString(),
                  headers[column]);
        // The file stores the width with the padding the program adds (18 -> 18.71).
        EXPECT_NEAR(bookWidths[columnName(column)].toDouble(), widths[column], 0.75)
            << columnName(column).toStdString();
    }
    expectBand(book, 4, 11, "C0C0C0");

    const QJsonObject regId = cell(book, "A5");
    // The registration number is stored as text, not as a number.
    EXPECT_EQ(regId[QStringLiteral("t")].toString(), QStringLiteral("str"));
    EXPECT_EQ(regId[QStringLiteral("v")].toString(), QStringLiteral("123456789"));
    EXPECT_EQ(cell(book, "B5")[QStringLiteral("v")].toString(),
              QStringLiteral("2024-03-15 08:30:05"));
    // The datetime is stored as a real date with a day-first display format.
    EXPECT_EQ(cell(book, "B5")[QStringLiteral("fmt")].toString(),
              QStringLiteral("dd-mm-yyyy hh:mm:ss"));
    const QStringList texts = {"S-01", "7", "Иванов И. И.", "42", "Сыр «Российский»"};
    for (int column = 2; column <= 6; ++column) {
        const QString coordinate = columnName(column) + QStringLiteral("5");
        EXPECT_EQ(book[QStringLiteral("cells")]
                      .toObject()[coordinate]
                      .toObject()[QStringLiteral("v")]
                      .toString(),
                  texts[column - 2]);
    }
    // Grams are divided by 1000: weight 1234 gives 1.234 and tare 15 gives 0.015, each shown with
    // three decimals.
    const QList<double> kilograms = {1.234, 1.2, 1.3, 0.015};
    for (int column = 7; column <= 10; ++column) {
        const QJsonObject number =
            book[QStringLiteral("cells")].toObject()[columnName(column) + "5"].toObject();
        EXPECT_EQ(number[QStringLiteral("v")].toDouble(), kilograms[column - 7]);
        EXPECT_EQ(number[QStringLiteral("fmt")].toString(), QStringLiteral("0.000"));
    }

    EXPECT_EQ(cell(book, "A6")[QStringLiteral("v")].toString(), QStringLiteral("Конец документа"));
    expectBand(book, 6, 11, "C0C0C0");
    // The end band stops at column K.
    EXPECT_TRUE(cell(book, "L6").isEmpty());
    EXPECT_TRUE(cell(book, "A7").isEmpty());
    // The active cell is the row after the end line.
    EXPECT_EQ(book[QStringLiteral("active")].toString(), QStringLiteral("A7"));

    // Two begins with a single end: the row stage, whose total is the row count (1), is followed
    // directly by the 100-part compression stage, and only that stage is ended.
    EXPECT_EQ(m_progress.calls, QStringList({"begin 1 Сохранение данных в Excel...",
                                             "begin 100 Сжатие файла...", "end"}));
    EXPECT_EQ(m_progress.steps, 1);
    // The compression stage moves its own bar, forward only, and ends full.
    ASSERT_FALSE(m_progress.advances.isEmpty());
    EXPECT_EQ(m_progress.advances.last(), 100);
    EXPECT_TRUE(std::is_sorted(m_progress.advances.begin(), m_progress.advances.end()));
}

TEST_F(WorkbookWriterTest, WeightsAreKilogramsExactToTheGram)
{
    struct Case {
        QVariant grams;
        double kilograms;
    };
    // NULL gives 0. Large and negative gram counts must convert exactly; 1000000007 gives
    // 1000000.007.
    const QList<Case> cases = {
        {0, 0},       {1000, 1},         {1234, 1.234},   {1, 0.001},
        {-5, -0.005}, {999999, 999.999}, {QVariant(), 0}, {1000000007, 1000000.007}};
    for (const Case& item : cases) {
        addWeights(QStringLiteral("2024-01-01 00:00:00"),
                   {item.grams, item.grams, item.grams, item.grams});
    }
    ASSERT_TRUE(writeRegs().ok());
    const QJsonObject book = readWorkbook(m_target);
    for (int i = 0; i < cases.size(); ++i) {
        for (const char* column : {"H", "I", "J", "K"}) {
            const QString coordinate = QLatin1String(column) + QString::number(5 + i);
            const QJsonObject number =
                book[QStringLiteral("cells")].toObject()[coordinate].toObject();
            EXPECT_EQ(number[QStringLiteral("v")].toDouble(-1), cases[i].kilograms)
                << coordinate.toStdString();
            // Each weight must be stored as a number, never as text.
            EXPECT_NE(number[QStringLiteral("t")].toString(), QStringLiteral("str"));
        }
    }
    // The eight cases fill rows 5 to 12, so the end line falls on row 13.
    EXPECT_EQ(cell(book, "A13")[QStringLiteral("v")].toString(), QStringLiteral("Конец документа"));
    EXPECT_EQ(m_progress.steps, cases.size());
}

TEST_F(WorkbookWriterTest, DateTimeTextsThatParseBecomeDates)
{
    struct Case {
        QVariant text;
        const char* type; // as openpyxl reads it back
        QString value;
    };
    // Only a valid "yyyy-MM-dd HH:mm:ss" text becomes a date. An impossible day (29 February
    // 2023), hour 24, a T separator, day-first order, a trailing space, a date without a time and
    // a word are all kept unchanged as text.
    const QList<Case> cases = {
        {QStringLiteral("2024-03-15 08:30:05"), "datetime", QStringLiteral("2024-03-15 08:30:05")},
        {QStringLiteral("2024-02-29 23:59:59"), "datetime", QStringLiteral("2024-02-29 23:59:59")},
        {QStringLiteral("1900-03-01 00:00:00"), "datetime", QStringLiteral("1900-03-01 00:00:00")},
        {QStringLiteral("2023-02-29 10:00:00"), "str", QStringLiteral("2023-02-29 10:00:00")},
        {QStringLiteral("2024-03-15 24:00:00"), "str", QStringLiteral("2024-03-15 24:00:00")},
        {QStringLiteral("2024-03-15T08:30:05"), "str", QStringLiteral("2024-03-15T08:30:05")},
        {QStringLiteral("15.03.2024 08:30:05"), "str", QStringLiteral("15.03.2024 08:30:05")},
        {QStringLiteral("2024-03-15 08:30:05 "), "str", QStringLiteral("2024-03-15 08:30:05 ")},
        {QStringLiteral("2024-03-15"), "str", QStringLiteral("2024-03-15")},
        {QStringLiteral("неизвестно"), "str", QStringLiteral("неизвестно")},
    };
    for (const Case& item : cases) {
        addWeights(item.text, {1, 1, 1, 1});
    }
    ASSERT_TRUE(writeRegs().ok());
    const QJsonObject book = readWorkbook(m_target);
    for (int i = 0; i < cases.size(); ++i) {
        // The data rows start at row 5, one row per case.
        const QString coordinate = QStringLiteral("B%1").arg(5 + i);
        const QJsonObject value = book[QStringLiteral("cells")].toObject()[coordinate].toObject();
        EXPECT_EQ(value[QStringLiteral("t")].toString(), QLatin1String(cases[i].type))
            << coordinate.toStdString();
        EXPECT_EQ(value[QStringLiteral("v")].toString(), cases[i].value)
            << coordinate.toStdString();
    }
}

TEST_F(WorkbookWriterTest, MissingRegistrationNumberIsZero)
{
    addRegistration({QVariant(), QStringLiteral("2024-03-15 08:30:05"), QVariant(), QVariant(),
                     QVariant(), QVariant(), QVariant(), 1, 1, 1, 1});
    ASSERT_TRUE(writeRegs().ok());
    const QJsonObject book = readWorkbook(m_target);
    // A NULL registration number is written as the text "0".
    EXPECT_EQ(cell(book, "A5")[QStringLiteral("v")].toString(), QStringLiteral("0"));
    // A NULL text leaves no cell at all; the reader skips cells without a value or style.
    EXPECT_TRUE(cell(book, "C5").isEmpty());
}

TEST_F(WorkbookWriterTest, SummaryReportsLayout)
{
    struct Case {
        const char* table;
        const char* codeTitle;
        const char* nameTitle;
        WorkbookResult (*write)(Connection&, const QString&, const WorkbookHeading&, Progress&);
    };
    // Each function is paired with the table it reads: goods reports carry operator headings,
    // operator reports carry product headings.
    const QList<Case> cases = {
        {"reportGoods", "Код оператора", "ФИО оператора", &WriteGoodsReportWorkbook},
        {"reportOperators", "Код товара", "Наименование товара", &WriteOperatorReportWorkbook},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.table);
        const QString table = QLatin1String(item.table);
        // Each case starts from an empty table.
        m_db.exec(QStringLiteral("DELETE FROM %1").arg(table));
        // Comma decimals become numbers, for example "1234,567" becomes 1234.567. The quantity
        // stays text, and the unparsable "abc" in the last column becomes 0.
        addSummaryRow(table, {"12", "Петров П. П.", "1234,567", "15", "82,304", "6,67", "abc"});
        // A fresh recorder, so the expected call list covers this write only.
        m_progress = RecordingProgress();
        const WorkbookResult result = item.write(
            m_db.connection(), m_target,
            {QStringLiteral("Отчет по товарам"), QStringLiteral("Товар:  <Все>")}, m_progress);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();

        const QJsonObject book = readWorkbook(m_target);
        EXPECT_EQ(cell(book, "A1")[QStringLiteral("v")].toString(),
                  QStringLiteral("Отчет по товарам"));
        expectBand(book, 1, 7, "FFFF00");
        // The title band spans only the seven report columns.
        EXPECT_TRUE(cell(book, "H1").isEmpty());
        EXPECT_EQ(cell(book, "A2")[QStringLiteral("v")].toString(),
                  QStringLiteral("Товар:  <Все>"));
        // With a second heading line on row 2, the date moves to row 3, the headers to row 5 and
        // the data to row 6.
        expectDateLine(book, "A3");
        EXPECT_TRUE(cell(book, "A4").isEmpty());

        const QStringList headers = {QString::fromUtf8(item.codeTitle),
                                     QString::fromUtf8(item.nameTitle),
                                     "Общий вес нетто, кг",
                                     "Количество, шт.",
                                     "Средний вес ед., кг",
                                     "% недовеса",
                                     "% перевеса"};
        const QList<double> widths = {18, 25, 18, 18, 18, 18, 18};
        for (int column = 0; column < headers.size(); ++column) {
            const QString coordinate = columnName(column) + QStringLiteral("5");
            EXPECT_EQ(book[QStringLiteral("cells")]
                          .toObject()[coordinate]
                          .toObject()[QStringLiteral("v")]
                          .toString(),
                      headers[column]);
            EXPECT_NEAR(book[QStringLiteral("widths")].toObject()[columnName(column)].toDouble(),
                        widths[column], 0.75);
        }
        expectBand(book, 5, 7, "C0C0C0");

        EXPECT_EQ(cell(book, "A6")[QStringLiteral("v")].toString(), QStringLiteral("12"));
        EXPECT_EQ(cell(book, "B6")[QStringLiteral("v")].toString(), QStringLiteral("Петров П. П."));
        EXPECT_EQ(cell(book, "C6")[QStringLiteral("v")].toDouble(), 1234.567);
        EXPECT_EQ(cell(book, "C6")[QStringLiteral("fmt")].toString(), QStringLiteral("0.000"));
        // The quantity stays text even though it holds digits.
        EXPECT_EQ(cell(book, "D6")[QStringLiteral("t")].toString(), QStringLiteral("str"));
        EXPECT_EQ(cell(book, "D6")[QStringLiteral("v")].toString(), QStringLiteral("15"));
        EXPECT_EQ(cell(book, "E6")[QStringLiteral("v")].toDouble(), 82.304);
        EXPECT_EQ(cell(book, "E6")[QStringLiteral("fmt")].toString(), QStringLiteral("0.000"));
        EXPECT_EQ(cell(book, "F6")[QStringLiteral("v")].toDouble(), 6.67);
        EXPECT_EQ(cell(book, "G6")[QStringLiteral("v")].toDouble(-1), 0);

        EXPECT_EQ(cell(book, "A7")[QStringLiteral("v")].toString(),
                  QStringLiteral("Конец документа"));
        expectBand(book, 7, 7, "C0C0C0");
        // One data row, so the end line is on row 7 and the active cell on A8.
        EXPECT_EQ(book[QStringLiteral("active")].toString(), QStringLiteral("A8"));
        EXPECT_EQ(m_progress.calls, QStringList({"begin 1 Сохранение данных в Excel...",
                                                 "begin 100 Сжатие файла...", "end"}));
        EXPECT_EQ(m_progress.steps, 1);
    }
}

TEST_F(WorkbookWriterTest, SummaryRowsKeepKeyOrder)
{
    // Rows are inserted with codes 3, 1, 2; the workbook must keep that order rather than sort by
    // code.
    for (const char* code : {"3", "1", "2"}) {
        addSummaryRow(QStringLiteral("reportGoods"), {code, "x", "1", "1", "1", "1", "1"});
    }
    ASSERT_TRUE(WriteGoodsReportWorkbook(m_db.connection(), m_target, {"T", "C"}, m_progress).ok());
    const QJsonObject book = readWorkbook(m_target);
    EXPECT_EQ(cell(book, "A6")[QStringLiteral("v")].toString(), QStringLiteral("3"));
    EXPECT_EQ(cell(book, "A7")[QStringLiteral("v")].toString(), QStringLiteral("1"));
    EXPECT_EQ(cell(book, "A8")[QStringLiteral("v")].toString(), QStringLiteral("2"));
    EXPECT_EQ(cell(book, "A9")[QStringLiteral("v")].toString(), QStringLiteral("Конец документа"));
    EXPECT_EQ(m_progress.steps, 3);
}

QStringList folderEntries(const QString& folder)
{
    // Sorted by name, so the result can be compared with a fixed list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

TEST_F(WorkbookWriterTest, ExistingFileIsReplaced)
{
    QFile previous(m_target);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("old contents");
    previous.close();
    addWeights(QStringLiteral("2024-03-15 08:30:05"), {1, 1, 1, 1});
    ASSERT_TRUE(writeRegs().ok());
    EXPECT_EQ(cell(readWorkbook(m_target), "A6")[QStringLiteral("v")].toString(),
              QStringLiteral("Конец документа"));
    // Only the target remains, so no temporary file was left behind.
    EXPECT_EQ(folderEntries(m_out.path()), QStringList({"report.xlsx"}));
}

TEST_F(WorkbookWriterTest, FailedWriteLeavesPreviousFileAndNoTemporaryFile)
{
    QFile previous(m_target);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("old contents");
    previous.close();
    addWeights(QStringLiteral("2024-03-15 08:30:05"), {1, 1, 1, 1});

    // A folder that is missing, and a name taken by a folder.
    const QString missing = m_out.path() + QStringLiteral("/missing/report.xlsx");
    // A target name taken by a non-empty folder, which the writer must leave untouched.
    const QString taken = m_out.path() + QStringLiteral("/taken");
    ASSERT_TRUE(QDir(m_out.path()).mkpath(QStringLiteral("taken/inside")));
    for (const QString& target : {missing, taken}) {
        m_progress = RecordingProgress();
        const WorkbookResult result = WriteRegsWorkbook(
            m_db.connection(), target, {QStringLiteral("T"), QString()}, m_progress);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error.startsWith(
            QStringLiteral("Не удалось сохранить файл \"%1\": ").arg(target)))
            << result.error.toStdString();
        // Whatever stage was begun has ended.
        EXPECT_TRUE(m_progress.calls.isEmpty() || m_progress.calls.last() == QStringLiteral("end"))
            << m_progress.calls.join(QStringLiteral(" | ")).toStdString();
    }
    // The missing folder is not created, and the folder standing in the target's place keeps its
    // content.
    EXPECT_FALSE(QFileInfo::exists(m_out.path() + QStringLiteral("/missing")));
    EXPECT_EQ(folderEntries(m_out.path()), QStringList({"report.xlsx", "taken"}));
    EXPECT_EQ(folderEntries(taken), QStringList({"inside"}));
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_EQ(previous.readAll(), QByteArray("old contents"));
}

// Stopped while rows are written or while the file is compressed: the earlier file stays as
// it was and no temporary file is left.
TEST_F(WorkbookWriterTest, AStoppedExportKeepsTheEarlierFile)
{
    // 300 rows give 300 row moves, so move 301 is the first one of the compression stage.
    for (int row = 0; row < 300; ++row) {
        addWeights(QStringLiteral("2024-03-15 08:30:05"), {1, 1, 1, 1});
    }
    QFile previous(m_target);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("old contents");
    previous.close();
    // The 100th move is a row; the 301st the first move of the compression stage.
    for (const int stopAt : {100, 301}) {
        SCOPED_TRACE(stopAt);
        QuietProgress stopping;
        stopping.cancelAt = stopAt;
        const WorkbookResult result = WriteRegsWorkbook(m_db.connection(), m_target,
                                                        {QStringLiteral("T"), QString()}, stopping);
        // A stop is not an error: ok() holds and cancelled is set.
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(folderEntries(m_out.path()), QStringList({"report.xlsx"}));
        ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
        EXPECT_EQ(previous.readAll(), QByteArray("old contents"));
        // Closed so the next case can open it again.
        previous.close();
    }
}

// Enough rows that compressing them takes many turns of the bar.
class CompressionStageTest : public WorkbookWriterTest {
protected:
    // 60000 rows, so the compression stage takes many moves of its bar.
    static constexpr int kRows = 60000;

    // `packName`: an SQL expression of the row number i.
    void fill(const QString& packName = QStringLiteral("'Товар ' || (i * 7919 % 100003)"))
    {
        // A recursive CTE counts i from 1 to kRows and inserts every row in one statement. Codes
        // and weights vary with i; the weight runs from 495 to 514.
        m_db.exec(QStringLiteral(
                      "INSERT INTO reportTable (regId, datetime, scalesCode, operatorCode, "
                      "operatorName, packCode, packName, weightGr, minGr, maxGr, tareGr) "
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                      "%1) SELECT i, '2024-03-15 08:30:05', 'S' || (i % 7), i % 13, "
                      "'Оператор ' || i, i % 101, %2, 495 + i % 20, 495, 510, 5 FROM n")
                      .arg(kRows)
                      .arg(packName));
    }
};

// A stop during the compression does not wait for the library to finish the file: the job
// ends as stopped before the stage reached its end, while the library still works on a file
// that has no name; neither then nor once it is done is anything left beside the earlier file.
TEST_F(CompressionStageTest, AStopDuringCompressionEndsTheJobBeforeTheFileIsDone)
{
    fill();
    QFile previous(m_target);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("old contents");
    previous.close();
    QuietProgress stopping;
    stopping.cancelAt = kRows + 1; // the compression stage's first move

    const WorkbookResult result =
        WriteRegsWorkbook(m_db.connection(), m_target, {QStringLiteral("T"), QString()}, stopping);
    // Read at once after the return, while the background compression is expected to still be
    // running.
    const int stillCompressing = SheetWriter::compressionsRunning();
    const QStringList entriesMeanwhile = folderEntries(m_out.path());

    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    // completed is as recorded by the stopping progress; below 100 means the compression stage
    // never finished.
    EXPECT_LT(stopping.completed, 100); // the stage never reached its end
    EXPECT_EQ(stillCompressing, 1);
    // Right after the stop, only the earlier file is in the folder.
    EXPECT_EQ(entriesMeanwhile, QStringList({"report.xlsx"}));
    // Waits up to 1200 × 50 ms, 60 seconds, for the background compression to finish.
    for (int turn = 0; turn < 1200 && SheetWriter::compressionsRunning() > 0; ++turn) {
        QThread::msleep(50);
    }
    EXPECT_EQ(SheetWriter::compressionsRunning(), 0);
    // Once the compression has finished, still nothing but the earlier file is in the folder.
    EXPECT_EQ(folderEntries(m_out.path()), QStringList({"report.xlsx"}));
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_EQ(previous.readAll(), QByteArray("old contents"));
}

// The compression stage's bar moves with the work, from its start to its end, whether the
// rows shrink much in the file or little: it does not sit near its end for most of the stage.
TEST_F(CompressionStageTest, TheCompressionBarRisesWithTheWork)
{
    struct Case {
        const char* title;
        const char* packName;
    };
    // Two extremes of compressibility: names from a small repeating set, and random hex that
    // hardly shrinks.
    const Case cases[] = {
        {"names that repeat", "'Товар ' || (i % 50)"},
        {"names that hardly compress", "hex(randomblob(120))"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.title);
        // Clears the previous case's rows, so each case writes exactly kRows rows.
        m_db.exec(QStringLiteral("DELETE FROM reportTable"));
        fill(QString::fromLatin1(item.packName));
        m_progress = RecordingProgress();

        const WorkbookResult result = writeRegs();

        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        const QList<int> values = m_progress.advances;
        QStringList shown;
        for (int value : values) {
            shown << QString::number(value);
        }
        // The course of the bar is printed with any failure.
        SCOPED_TRACE(shown.join(QLatin1Char(' ')).toStdString());
        ASSERT_GE(values.size(), 6); // enough turns of the bar to judge its course
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_EQ(values.last(), 100);
        // Counts moves at or above 90 before the final 100. With 20 moves, at most 5 may be that
        // high.
        const auto nearTheEnd =
            std::count_if(values.begin(), values.end() - 1, [](int value) { return value >= 90; });
        EXPECT_LE(nearTheEnd, values.size() / 4);
    }
}

TEST(WorkbookLimitsTest, RegistrationsListMustFitOneWorksheet)
{
    // 1,048,576 worksheet rows minus title, date, empty, header, end and active cell rows.
    EXPECT_EQ(WorkbookLimits::kMaxRegsRows, 1048570);
    // The bounds: 0, 1 and the limit itself pass with no error.
    for (const qint64 rows : {qint64(0), qint64(1), qint64(1048570)}) {
        EXPECT_TRUE(WorkbookLimits::RegsRowLimitError(rows).isEmpty()) << rows;
    }
    // One over the limit and far over it are refused with a message that names the limit, mentions
    // JSON and mentions a period.
    for (const qint64 rows : {qint64(1048571), qint64(5000000)}) {
        const QString error = WorkbookLimits::RegsRowLimitError(rows);
        EXPECT_TRUE(error.contains(QStringLiteral("1048570"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("JSON"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("период"))) << error.toStdString();
    }
}

// CellTextBytes gives how many bytes of UTF-8 text to keep so that the cell holds at most 32767
// UTF-16 units without splitting a character.
TEST(WorkbookLimitsTest, CellTextIsCutAtTheCellLimitBetweenCharacters)
{
    const QByteArray emoji = QStringLiteral("\U0001F600").toUtf8(); // two UTF-16 units
    struct Case {
        const char* what;
        QByteArray text;
        qsizetype keptBytes;
    };
    // The two-byte letter is one unit each, so 32767 of them keep 65534 bytes. The emoji is 4
    // bytes and 2 units: after 32766 letters it would reach 32768 units and is dropped; after
    // 32765 letters it ends at 32767 units and is kept, 32769 bytes in all.
    const Case cases[] = {
        {"empty", QByteArray(), 0},
        {"at the limit", QByteArray(32767, 'a'), 32767},
        {"one over", QByteArray(32768, 'a'), 32767},
        {"two-byte letters", QStringLiteral("я").repeated(40000).toUtf8(), 2 * 32767},
        {"a pair that would cross the limit", QByteArray(32766, 'a') + emoji + "b", 32766},
        {"a pair that ends at the limit", QByteArray(32765, 'a') + emoji + "b", 32765 + 4},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(WorkbookLimits::CellTextBytes(test.text.constData(),
                                                static_cast<std::size_t>(test.text.size())),
                  static_cast<std::size_t>(test.keptBytes))
            << test.what;
    }
}

// A unit may send a name of millions of characters: the workbook keeps the start of it and
// says how many cells were cut, instead of refusing the whole file.
TEST_F(WorkbookWriterTest, TextsLongerThanACellAreCutAndCounted)
{
    // Ten million characters in one name, far over the cell limit.
    const QString huge = QStringLiteral("Ж").repeated(10'000'000);
    addRegistration({1, QStringLiteral("2024-03-15 08:30:05"), QStringLiteral("S1"),
                     QStringLiteral("7"), huge, QStringLiteral("42"),
                     QStringLiteral("n").repeated(32767), 1, 1, 1, 1});
    addRegistration({2, QStringLiteral("2024-03-15 08:30:06"), QStringLiteral("S1"),
                     QStringLiteral("7"), QStringLiteral("Иванов"), QStringLiteral("42"),
                     QStringLiteral("x").repeated(32766) + QStringLiteral("\U0001F600"), 1, 1, 1,
                     1});
    const WorkbookResult result = writeRegs();
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // Two cells are cut: E5 down to 32767 characters, and G6, which loses its emoji. G5 holds
    // exactly 32767 characters and is not cut.
    EXPECT_EQ(result.cutCells, 2);

    const QJsonObject book = readWorkbook(m_target);
    EXPECT_EQ(cell(book, "E5")[QStringLiteral("v")].toString(),
              QStringLiteral("Ж").repeated(32767));
    EXPECT_EQ(cell(book, "G5")[QStringLiteral("v")].toString(),
              QStringLiteral("n").repeated(32767));
    // The cut keeps the surrogate pair whole by dropping it, leaving 32766 characters.
    EXPECT_EQ(cell(book, "G6")[QStringLiteral("v")].toString(),
              QStringLiteral("x").repeated(32766));
    EXPECT_EQ(cell(book, "E6")[QStringLiteral("v")].toString(), QStringLiteral("Иванов"));
}

TEST_F(WorkbookWriterTest, EmptyListStillHasItsFrame)
{
    // With no rows the frame remains: headers on row 4, the end line right after them on row 5 and
    // the active cell on A6.
    ASSERT_TRUE(writeRegs().ok());
    const QJsonObject book = readWorkbook(m_target);
    EXPECT_EQ(cell(book, "A4")[QStringLiteral("v")].toString(),
              QStringLiteral("Номер регистрации"));
    EXPECT_EQ(cell(book, "A5")[QStringLiteral("v")].toString(), QStringLiteral("Конец документа"));
    EXPECT_EQ(book[QStringLiteral("active")].toString(), QStringLiteral("A6"));
}

} // namespace
