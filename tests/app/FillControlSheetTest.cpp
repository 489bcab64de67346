#include "FillControlFixture.h"
#include "app/FileDialog.h"
#include "app/MessageBox.h"
#include "app/sheets/FillControlModel.h"
#include "app/sheets/GridView.h"
#include "control/FillColumns.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

using FillControlSheetTest = FillControlFixture;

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

// The verdict stands right after the name, short, with an icon and the whole verdict as its
// tooltip; the model keeps its column order, which the workbook and the PDF follow.
TEST_F(FillControlSheetTest, TheVerdictFollowsTheName)
{
    const QHeaderView* header = grid->horizontalHeader();
    EXPECT_EQ(header->visualIndex(FillColumns::Verdict),
              header->visualIndex(FillColumns::Name) + 1);
    EXPECT_EQ(header->logicalIndex(FillColumns::Name + 2), FillColumns::Count); // then the figures
    EXPECT_EQ(grid->model()->headerData(FillColumns::Verdict, Qt::Horizontal).toString(),
              FillColumns::Title(FillColumns::Verdict));

    // Salt is judged against 1010 g and fails: its mean is 1000 g.
    ASSERT_TRUE(grid->model()->setData(grid->model()->index(1, FillColumns::Nominal), 1010));
    struct Shown {
        int row;
        const char* text;
        const char* tip;
    };
    const Shown rows[] = {
        {0, "Соответствует", "Соответствует"},
        {1, "Не соответствует", "Не соответствует: среднее ниже номинала"},
        {2, "Номинал не задан", "Номинал не задан"},
    };
    for (const Shown& shown : rows) {
        SCOPED_TRACE(shown.row);
        const QModelIndex verdict = grid->model()->index(shown.row, FillColumns::Verdict);
        EXPECT_EQ(verdict.data().toString(), QString::fromUtf8(shown.text));
        EXPECT_EQ(verdict.data(Qt::ToolTipRole).toString(), QString::fromUtf8(shown.tip));
        EXPECT_FALSE(verdict.data(Qt::DecorationRole).value<QIcon>().isNull());
    }
}

// Scrolled to its last figures, the grid still shows each row's code and name: a view of
// those two columns stands over its left edge, on the same rows and the same selection.
TEST_F(FillControlSheetTest, CodeAndNameStayWhileTheFiguresScroll)
{
    m_window->resize(m_window->minimumSize());
    QApplication::processEvents();
    ASSERT_GT(grid->horizontalScrollBar()->maximum(), 0);
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_LT(grid->columnViewportPosition(FillColumns::Name), 0); // scrolled out of the grid

    auto* frozen = grid->findChild<QTableView*>(QStringLiteral("ReportControlFrozenGrid"));
    ASSERT_NE(frozen, nullptr);
    EXPECT_TRUE(frozen->isVisibleTo(m_window.get()));
    EXPECT_EQ(frozen->model(), grid->model());
    EXPECT_EQ(frozen->selectionModel(), grid->selectionModel());
    EXPECT_EQ(frozen->geometry().left(), grid->viewport()->geometry().left());
    EXPECT_EQ(frozen->geometry().top(), grid->horizontalHeader()->geometry().top());
    EXPECT_GE(frozen->geometry().bottom(), grid->viewport()->geometry().bottom());
    for (int column = 0; column < FillColumns::ColumnCount; ++column) {
        SCOPED_TRACE(column);
        const bool kept = column == FillColumns::Code || column == FillColumns::Name;
        EXPECT_EQ(frozen->isColumnHidden(column), !kept);
        if (kept) {
            EXPECT_EQ(frozen->columnWidth(column), grid->columnWidth(column));
            EXPECT_GE(frozen->columnViewportPosition(column), 0);
            EXPECT_LE(frozen->columnViewportPosition(column) + frozen->columnWidth(column),
                      frozen->viewport()->width());
        }
    }
    // The grid's own columns show to the right of the two kept ones.
    EXPECT_GE(grid->viewport()->width(), frozen->width() + grid->columnWidth(FillColumns::Verdict));
    grid->setCurrentRowNumber(2);
    EXPECT_EQ(frozen->currentIndex().row(), 2);

    // Back to the verdict by the keys: it comes out beside the name, not under it.
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_LT(grid->columnViewportPosition(FillColumns::Verdict), 0);
    grid->setCurrentIndex(grid->model()->index(2, FillColumns::Verdict));
    EXPECT_GE(grid->columnViewportPosition(FillColumns::Verdict), frozen->width());
}

// Under the grid, how many goods were judged and how they came out, again after a nominal is
// typed.
TEST_F(FillControlSheetTest, TheSummaryCountsTheVerdicts)
{
    auto* summary = find<QLabel>(QStringLiteral("ReportControlSummary"));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->text(), QStringLiteral("Проверено 1 из 3 товаров: 1 соответствует, 0 не "
                                              "соответствуют, 2 без номинала"));
    ASSERT_TRUE(grid->model()->setData(grid->model()->index(1, FillColumns::Nominal), 1010));
    EXPECT_EQ(summary->text(), QStringLiteral("Проверено 2 из 3 товаров: 1 соответствует, 1 не "
                                              "соответствует, 1 без номинала"));
    // Ivanov weighed only sugar: 20 packs with the 95 g one, too many below T1.
    find<QComboBox>(QStringLiteral("ReportSelectControlBox"))
        ->setCurrentText(QStringLiteral("Иванов"));
    EXPECT_EQ(summary->text(), QStringLiteral("Проверено 1 из 1 товара: 0 соответствуют, 1 не "
                                              "соответствует, 0 без номинала"));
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
