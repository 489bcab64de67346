/*
 * Checks the operator and goods summary sheets end to end through the main window. SetUp seeds the
 * catalogue, starts the window, stores three registrations of item 12 on 17.05.2023, then picks
 * the period and opens the reports page. Each test presses a goto button, may change the operator
 * or goods chooser, and reads the resulting grid through cell(), which returns the model's display
 * string. The checks cover the box captions built from the period, per-row totals written with
 * comma decimals, the footer under the operator grid and the coverage label named after each grid.
 */
#include "MainFormFixture.h"
#include "app/sheets/FooterLine.h"
#include "app/sheets/GridView.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

namespace {

// The summary reports through the window: a catalogue of two goods items and two operators,
// registrations of the first item only (stored after the start, which empties the table).
class SummaryReportsSheetTest : public MainFormFixture {
protected:
    // Order matters here: the catalogue is seeded before startWindow, but registrations must be
    // written through the running window's connection afterwards.
    void SetUp() override
    {
        seedSql({QStringLiteral(
                     "INSERT INTO packTable (code, name) VALUES ('12', 'Сахар'), ('13', 'Соль')"),
                 QStringLiteral(
                     "INSERT INTO operatorTable (code, name, pin) VALUES ('7', 'Петров', '1'), "
                     "('8', 'Иванов', '2')")});
        startWindow();
        // Three registrations of item 12, each with 490–520 g limits: 480 g by operator 7, 500 g
        // by operator 8 and 530 g by operator 7.
        ASSERT_TRUE(m_window->connection().exec(
            QStringLiteral("INSERT INTO reportTable (datetime, operatorCode, packCode, weightGr, "
                           "minGr, maxGr) VALUES "
                           "('2023-05-17 10:00:00', '7', '12', 480, 490, 520), ('2023-05-17 "
                           "10:00:40', '8', '12', 500, 490, 520), "
                           "('2023-05-17 10:01:30', '7', '12', 530, 490, 520)")));
        // The period 01.05–17.05.2023 includes the 17th, where every registration lies, and it is
        // the range printed in both box captions.
        find<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"))->setDate(QDate(2023, 5, 1));
        find<QDateEdit>(QStringLiteral("ReportScalesEndDateEdit"))->setDate(QDate(2023, 5, 17));
        // Index 1 is the reports page; its controls are used only after switching to it.
        find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
        // Enabled by hand so that click() has an effect, since a disabled QToolButton ignores
        // clicks.
        for (const char* name : {"ReportGotoOperatorsButton", "ReportGotoGoodsButton"}) {
            find<QWidget>(QString::fromLatin1(name))->setEnabled(true);
        }
        find<QWidget>(QStringLiteral("ReportRegsSheetButtonsPanel"))->setEnabled(true);
    }

    // Display text of one cell in the named grid's model; an index outside the model is invalid,
    // and its data converts to an empty string.
    QString cell(const char* grid, int row, int column)
    {
        return find<GridView>(QString::fromLatin1(grid))
            ->model()
            ->index(row, column)
            .data()
            .toString();
    }
};

TEST_F(SummaryReportsSheetTest, OperatorReportShowsItsSheetCaptionRowsAndFooter)
{
    find<QToolButton>(QStringLiteral("ReportGotoOperatorsButton"))->click();
    EXPECT_EQ(find<QTabWidget>(QStringLiteral("ReportPageControl"))->currentWidget()->objectName(),
              QStringLiteral("ReportOperatorsSheet"));
    EXPECT_EQ(find<QGroupBox>(QStringLiteral("ReportByOperatorBox"))->title(),
              QStringLiteral("Отчет по операторам за период: 01.05.2023 - 17.05.2023"));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("ReportSelectOperatorBox"))->currentText(),
              QStringLiteral("<Все>"));
    auto* grid = find<GridView>(QStringLiteral("ReportOperatorGrid"));
    // With <Все> every operator counts, so the three registrations of item 12 collapse into one
    // row.
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(cell("ReportOperatorGrid", 0, 0), QStringLiteral("12"));
    EXPECT_EQ(cell("ReportOperatorGrid", 0, 1), QStringLiteral("Сахар"));
    // 480 + 500 + 530 = 1510 g, shown in kilograms with a comma separator.
    EXPECT_EQ(cell("ReportOperatorGrid", 0, 2), QStringLiteral("1,510"));
    EXPECT_EQ(cell("ReportOperatorGrid", 0, 3), QStringLiteral("3"));
    // A percentage of the three registrations: one of three is 33,33 with two decimals.
    EXPECT_EQ(cell("ReportOperatorGrid", 0, 5), QStringLiteral("33,33"));
    // Columns 7 and 8 exist in the model but are hidden in the view.
    EXPECT_TRUE(grid->isColumnHidden(7));
    EXPECT_TRUE(grid->isColumnHidden(8));
    auto* footer = find<GridView>(QStringLiteral("ReportOperatorGrid"))
                       ->parentWidget()
                       ->findChild<FooterLine*>();
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->text(1), QStringLiteral("Итого:"));
    EXPECT_EQ(footer->text(2), QStringLiteral("1,510"));
    EXPECT_EQ(footer->text(3), QStringLiteral("3"));
    // Real labels a screen reader reads, named after their columns, under their columns.
    auto* weight = footer->findChild<QLabel*>(QStringLiteral("FooterText2"));
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(weight->text(), QStringLiteral("1,510"));
    EXPECT_EQ(weight->accessibleName(), QStringLiteral("Общий вес нетто, кг"));
    // The label's left edge in window coordinates must equal the viewport's left edge plus where
    // section 2 starts, so the total sits under the weight column.
    EXPECT_EQ(weight->mapTo(m_window.get(), QPoint()).x(),
              grid->viewport()->mapTo(m_window.get(), QPoint()).x() +
                  grid->horizontalHeader()->sectionViewportPosition(2));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("ReportSaveToJsonButton"))->isEnabled());

    // One chosen operator: only his registrations count.
    find<QComboBox>(QStringLiteral("ReportSelectOperatorBox"))
        ->setCurrentText(QStringLiteral("Иванов"));
    // Only the 500 g registration of operator 8 remains, so the count on the item 12 row drops
    // from 3 to 1.
    EXPECT_EQ(cell("ReportOperatorGrid", 0, 3), QStringLiteral("1"));
}

TEST_F(SummaryReportsSheetTest, GoodsChooserChangeEnablesTheGridWhenRowsAppear)
{
    find<QToolButton>(QStringLiteral("ReportGotoGoodsButton"))->click();
    auto* chooser = find<QComboBox>(QStringLiteral("ReportSelectGoodsBox"));
    // Salt has no registrations, so the grid is empty and both it and the Excel button are
    // disabled.
    chooser->setCurrentText(QStringLiteral("Соль"));
    EXPECT_EQ(find<GridView>(QStringLiteral("ReportGoodsGrid"))->model()->rowCount(), 0);
    EXPECT_FALSE(find<QWidget>(QStringLiteral("ReportGoodsGrid"))->isEnabled());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("ReportSaveToExcelButton"))->isEnabled());
    // Sugar was registered by operators 7 and 8, giving two rows with Петров first.
    chooser->setCurrentText(QStringLiteral("Сахар"));
    EXPECT_EQ(find<GridView>(QStringLiteral("ReportGoodsGrid"))->model()->rowCount(), 2);
    EXPECT_EQ(cell("ReportGoodsGrid", 0, 1), QStringLiteral("Петров"));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("ReportGoodsGrid"))->isEnabled());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("ReportSaveToExcelButton"))->isEnabled());
    EXPECT_EQ(find<QGroupBox>(QStringLiteral("ReportByGoodsBox"))->title(),
              QStringLiteral("Отчет по товарам за период: 01.05.2023 - 17.05.2023"));
}

// The totals leave out registrations of codes the catalogue does not know; the line under
// each report says how many, while the rows stay as they were.
TEST_F(SummaryReportsSheetTest, CoverageLineCountsRegistrationsOutsideTheCatalogue)
{
    // Four more registrations: unknown goods code 99, unknown operators 9 and 10, and an empty
    // goods code, making seven in total.
    ASSERT_TRUE(m_window->connection().exec(QStringLiteral(
        "INSERT INTO reportTable (datetime, operatorCode, packCode, weightGr, minGr, maxGr) VALUES "
        "('2023-05-17 10:02:00', '7', '99', 500, 490, 520), ('2023-05-17 10:03:00', '9', '12', "
        "500, 490, 520), "
        "('2023-05-17 10:04:00', '10', '12', 500, 490, 520), ('2023-05-17 10:05:00', '7', '', 500, "
        "490, 520)")));
    // One case: which sheet to open, what to set in its chooser, the expected first and fourth
    // column of every row in order, and the exact coverage text.
    struct Case {
        const char* button;
        const char* grid;
        const char* chooser;
        const char* chosen;
        QStringList firstColumn;
        QStringList quantities;
        QString line;
    };
    // Operators, all: item 12 gets 3 + 1 (operator 9) + 1 (operator 10) = 5, the empty code forms
    // its own row of 1, and only code 99 is left out, so 6 of 7. Иванов: his single registration,
    // 1 of 1. Goods, all: operator 7 gets 2 + 1 (code 99) + 1 (empty code) = 4, operator 8 gets 1,
    // and operators 9 and 10 are left out, so 5 of 7.
    const Case cases[] = {
        {"ReportGotoOperatorsButton",
         "ReportOperatorGrid",
         "ReportSelectOperatorBox",
         "<Все>",
         {"12", ""},
         {"5", "1"},
         "Учтено 6 из 7 регистраций; 1 — товары не из справочника"},
        {"ReportGotoOperatorsButton",
         "ReportOperatorGrid",
         "ReportSelectOperatorBox",
         "Иванов",
         {"12"},
         {"1"},
         "Учтено 1 из 1 регистрации; 0 — товары не из справочника"},
        {"ReportGotoGoodsButton",
         "ReportGoodsGrid",
         "ReportSelectGoodsBox",
         "<Все>",
         {"7", "8"},
         {"4", "1"},
         "Учтено 5 из 7 регистраций; 2 — операторы не из справочника"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        find<QToolButton>(QString::fromLatin1(c.button))->click();
        // Every case sets its chooser, so a value left from an earlier case never carries over.
        find<QComboBox>(QString::fromLatin1(c.chooser))
            ->setCurrentText(QString::fromUtf8(c.chosen));
        auto* grid = find<GridView>(QString::fromLatin1(c.grid));
        ASSERT_EQ(grid->model()->rowCount(), c.firstColumn.size());
        for (int row = 0; row < c.firstColumn.size(); ++row) {
            EXPECT_EQ(cell(c.grid, row, 0), c.firstColumn[row]);
            EXPECT_EQ(cell(c.grid, row, 3), c.quantities[row]);
        }
        // The coverage label is found by the grid's name with "Coverage" appended.
        auto* line = find<QLabel>(QString::fromLatin1(c.grid) + QStringLiteral("Coverage"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), c.line);
        // isVisibleTo is judged relative to the window, so this holds even when the window itself
        // is not on screen.
        EXPECT_TRUE(line->isVisibleTo(m_window.get()));
    }
}

} // namespace
