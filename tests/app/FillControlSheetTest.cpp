#include "MainFormFixture.h"
#include "app/FileDialog.h"
#include "app/MessageBox.h"
#include "app/sheets/FillControlModel.h"
#include "app/sheets/GridView.h"
#include "control/FillColumns.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// The fill-control view through the window: sugar with a nominal of 100 g (40 packs, one of
// them 95 g, i.e. 2.5 % below T1 = 95.5 g), salt without one, and a code the catalogue lacks.
class FillControlSheetTest : public MainFormFixture {
protected:
    void SetUp() override
    {
        seedSql(
            {QStringLiteral("INSERT INTO packTable (code, name) VALUES ('101', 'Сахар'), "
                            "('102', 'Соль')"),
             QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES ('7', 'Петров', "
                            "'1'), ('8', 'Иванов', '2')"),
             QStringLiteral("INSERT INTO packNominal (code, nominalGr) VALUES ('101', 100)")});
        startWindow();
        QStringList rows;
        for (int pack = 0; pack < 40; ++pack) {
            rows << QStringLiteral("('2023-05-17 10:%1:00', '%2', '101', 'сахар', %3, 95, 110)")
                        .arg(pack, 2, 10, QLatin1Char('0'))
                        .arg(pack % 2 == 0 ? "7" : "8")
                        .arg(pack == 17 ? 95 : 101);
        }
        rows << QStringLiteral("('2023-05-17 11:00:00', '7', '102', 'соль', 1000, 990, 1020)")
             << QStringLiteral("('2023-05-17 11:01:00', '7', '103', 'Чужой товар', 250, 240, 260)");
        ASSERT_TRUE(m_window->connection().exec(
            QStringLiteral("INSERT INTO reportTable (datetime, operatorCode, packCode, packName, "
                           "weightGr, minGr, maxGr) VALUES ") +
            rows.join(QLatin1Char(','))));
        find<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"))->setDate(QDate(2023, 5, 1));
        find<QDateEdit>(QStringLiteral("ReportScalesEndDateEdit"))->setDate(QDate(2023, 5, 17));
        find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
        // As after a download.
        for (const char* name : {"ReportRegsSheetButtonsPanel", "ReportGotoControlButton"}) {
            find<QWidget>(QString::fromLatin1(name))->setEnabled(true);
        }
        find<QToolButton>(QStringLiteral("ReportGotoControlButton"))->click();
        grid = find<GridView>(QStringLiteral("ReportControlGrid"));
    }

    QString cell(int row, int column) const
    {
        return grid->model()->index(row, column).data().toString();
    }

    int seriesOf(const char* view) const
    {
        return static_cast<int>(
            find<QChartView>(QString::fromLatin1(view))->chart()->series().size());
    }

    GridView* grid = nullptr;
};

TEST_F(FillControlSheetTest, RowsVerdictsAndChartsOfTheChosenRow)
{
    EXPECT_EQ(find<QTabWidget>(QStringLiteral("ReportPageControl"))->currentWidget()->objectName(),
              QStringLiteral("ReportControlSheet"));
    EXPECT_EQ(find<QGroupBox>(QStringLiteral("ReportByControlBox"))->title(),
              QStringLiteral("Контроль фасовки за период: 01.05.2023 - 17.05.2023"));
    ASSERT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(grid->model()->headerData(FillColumns::Nominal, Qt::Horizontal).toString(),
              QStringLiteral("Номинал, г"));
    const QStringList sugar = {"101", "Сахар", "40",    "100,85", "0,95",
                               "95",  "101",   "100",   "4,5",    "1",
                               "2,5", "0",     "0,039", "0,98",   "Соответствует"};
    for (int column = 0; column < FillColumns::ColumnCount; ++column) {
        EXPECT_EQ(cell(0, column), sugar[column]) << column;
    }
    EXPECT_EQ(cell(1, FillColumns::Verdict), QStringLiteral("Номинал не задан"));
    EXPECT_EQ(cell(2, FillColumns::Name), QStringLiteral("Чужой товар"));
    // The first row's charts: the packs, Qn, T1, T2 and the two limits; weights, mean, Qn.
    EXPECT_EQ(seriesOf("ControlHistogramView"), 6);
    EXPECT_EQ(seriesOf("ControlRunView"), 3);
    grid->setCurrentRowNumber(1);
    EXPECT_EQ(seriesOf("ControlHistogramView"), 3);
    EXPECT_EQ(seriesOf("ControlRunView"), 2);

    // One operator: Petrov has every other pack, not the 95 g one (pack 17 is Ivanov's).
    find<QComboBox>(QStringLiteral("ReportSelectControlBox"))
        ->setCurrentText(QStringLiteral("Петров"));
    EXPECT_EQ(cell(0, FillColumns::Count), QStringLiteral("20"));
    EXPECT_EQ(cell(0, FillColumns::BelowT1), QStringLiteral("0"));
}

// The nominal is typed into the grid, judged at once and kept across a restart, while the
// report tables are emptied as every start does.
TEST_F(FillControlSheetTest, ANominalTypedIsJudgedAndKept)
{
    const QModelIndex salt = grid->model()->index(1, FillColumns::Nominal);
    EXPECT_TRUE(grid->model()->flags(salt) & Qt::ItemIsEditable);
    EXPECT_FALSE(grid->model()->flags(grid->model()->index(2, FillColumns::Nominal)) &
                 Qt::ItemIsEditable);
    grid->setCurrentIndex(salt);
    grid->edit(salt);
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("1000"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the grid takes the typed value on its next turn
    EXPECT_EQ(cell(1, FillColumns::Nominal), QStringLiteral("1000"));
    EXPECT_EQ(cell(1, FillColumns::Tne), QStringLiteral("15,0"));
    EXPECT_EQ(cell(1, FillColumns::Verdict), QStringLiteral("Соответствует"));
    EXPECT_EQ(find<QChartView>(QStringLiteral("ControlHistogramView"))->chart()->series().size(),
              6);

    // Not whole grams: refused, the cell keeps its value.
    EXPECT_FALSE(grid->model()->setData(salt, QStringLiteral("12,5")));
    EXPECT_EQ(cell(1, FillColumns::Nominal), QStringLiteral("1000"));

    TMainForm& again = restartWindow();
    EXPECT_EQ(again.connection().count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable")),
              0);
    EXPECT_EQ(again.connection().count(
                  QStringLiteral("SELECT nominalGr AS cnt FROM packNominal WHERE code='102'")),
              1000);
}

// A nominal that is not whole grams from 1 to the largest the table stores is refused with
// the reason in the status line; the stored nominal stays. A good one is stored and said so.
TEST_F(FillControlSheetTest, ARefusedNominalSaysWhy)
{
    const QString rule =
        QStringLiteral("Номинал — целое число граммов от 1 до 2147483647; «%1» не принят, "
                       "номинал остался прежним.");
    struct Typed {
        const char* text;
        const char* note; // "" for the refusal note of this text
        qint64 storedGr;
        const char* shown;
    };
    const Typed cases[] = {
        {"abc", "", 100, "100"},
        {"-5", "", 100, "100"},
        {"0", "", 100, "100"},
        {"12,5", "", 100, "100"},
        {"1000000000000", "", 100, "100"},
        {"250", "Номинал товара «Сахар» сохранен: 250 г.", 250, "250"},
    };
    auto* status = find<QStatusBar>(QStringLiteral("StatusLine"));
    const QModelIndex sugar = grid->model()->index(0, FillColumns::Nominal);
    EXPECT_EQ(sugar.data(Qt::ToolTipRole).toString(),
              QStringLiteral("Номинал — целое число граммов от 1 до 2147483647; пустая ячейка "
                             "— номинала нет."));
    for (const Typed& typed : cases) {
        SCOPED_TRACE(typed.text);
        status->clearMessage();
        grid->setCurrentIndex(sugar);
        grid->edit(sugar);
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, QString::fromLatin1(typed.text));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the grid takes the typed value on its next turn
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old editor
        const QString note =
            *typed.note ? QString::fromUtf8(typed.note) : rule.arg(QString::fromLatin1(typed.text));
        EXPECT_EQ(status->currentMessage(), note);
        EXPECT_EQ(cell(0, FillColumns::Nominal), QString::fromLatin1(typed.shown));
        EXPECT_EQ(m_window->connection().count(
                      QStringLiteral("SELECT nominalGr AS cnt FROM packNominal WHERE code='101'")),
                  typed.storedGr);
    }
}

// Saved as a workbook and as a PDF through the save dialog: both open.
TEST_F(FillControlSheetTest, TheViewIsSavedAsWorkbookAndPdf)
{
    EXPECT_FALSE(find<QWidget>(QStringLiteral("ReportSaveToJsonButton"))->isVisible());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("ReportSaveToPdfButton"))->isVisible());
    QTemporaryDir out;
    const QString pdf = out.path() + QStringLiteral("/control.pdf");
    FileDialog::setNextFileName(pdf);
    find<QToolButton>(QStringLiteral("ReportSaveToPdfButton"))->click();
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << MessageBox::last().text.toStdString();
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("1"),
                  QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-r"),
                  QStringLiteral("40"), pdf, out.path() + QStringLiteral("/page")});
    ASSERT_TRUE(render.waitForFinished(30000));
    EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    EXPECT_GT(QFileInfo(out.path() + QStringLiteral("/page-1.png")).size(), 1000);

    const QString workbook = out.path() + QStringLiteral("/control.xlsx");
    FileDialog::setNextFileName(workbook);
    find<QToolButton>(QStringLiteral("ReportSaveToExcelButton"))->click();
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << MessageBox::last().text.toStdString();
    EXPECT_GT(QFileInfo(workbook).size(), 1000);

    // Back on the list, JSON is offered again.
    find<QToolButton>(QStringLiteral("ReportGotoRegsButton"))->setEnabled(true);
    find<QToolButton>(QStringLiteral("ReportGotoRegsButton"))->click();
    EXPECT_TRUE(find<QWidget>(QStringLiteral("ReportSaveToJsonButton"))->isVisible());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("ReportSaveToPdfButton"))->isVisible());
}

} // namespace

namespace {

// A name longer than a worksheet cell holds is cut in the fill-control workbook too, and the
// user is told so, as the other workbooks tell it.
TEST_F(FillControlSheetTest, AWorkbookThatCutATextSaysSo)
{
    ASSERT_TRUE(m_window->connection().exec(
        QStringLiteral("UPDATE packTable SET name = '%1' WHERE code = '101'")
            .arg(QString(40000, QLatin1Char('x')))));
    find<QToolButton>(QStringLiteral("ReportGotoRegsButton"))->setEnabled(true);
    find<QToolButton>(QStringLiteral("ReportGotoRegsButton"))->click();
    find<QToolButton>(QStringLiteral("ReportGotoControlButton"))->click();

    QTemporaryDir out;
    const QString workbook = out.path() + QStringLiteral("/control.xlsx");
    FileDialog::setNextFileName(workbook);
    find<QToolButton>(QStringLiteral("ReportSaveToExcelButton"))->click();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().text,
              QStringLiteral("Файл \"%1\" сохранен. Ячейка Excel вмещает не более 32767 "
                             "символов: тексты длиннее сохранены обрезанными. Число таких "
                             "ячеек: 1.")
                  .arg(QDir::toNativeSeparators(workbook)));
    EXPECT_GT(QFileInfo(workbook).size(), 1000);
}

} // namespace
