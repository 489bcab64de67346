/*
 * Tests the operators sheet of the main window against two seeded operators, codes 7 and 8. SetUp
 * seeds them, starts the window, switches PageControl to the sheet at index 3 and keeps a pointer
 * to its grid. The helpers find edits and buttons by object name and read grid cells as text. The
 * tests check the validation message, how the PIN is masked, what typing each field accepts, and
 * the confirmation and aftermath of deleting. Message boxes are checked through MessageBox::last,
 * with answers set beforehand by setNextAnswer.
 */
#include "MainFormFixture.h"
#include "Typing.h"
#include "app/MessageBox.h"
#include "app/sheets/GridView.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

class OperatorsSheetTest : public MainFormFixture {
protected:
    void SetUp() override
    {
        seedSql({QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES ('7', 'Петров', '1234')"),
                 QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES ('8', 'Иванов', '5678')")});
        startWindow();
        // Index 3 of PageControl is the operators sheet that holds OperatorsGrid.
        find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(3);
        grid = find<GridView>(QStringLiteral("OperatorsGrid"));
    }

    QLineEdit* edit(const char* name) { return find<QLineEdit>(QString::fromLatin1(name)); }
    void click(const char* name) { find<QToolButton>(QString::fromLatin1(name))->click(); }
    // Reads the display text of a cell, which for the PIN column is the mask, not the digits.
    QString cell(int row, int column) { return grid->model()->index(row, column).data().toString(); }

    GridView* grid = nullptr;
};

// An empty new operator lists code, name and PIN errors in that order, then the closing line.
TEST_F(OperatorsSheetTest, EmptyPanelListsThreeMessagesInOrder)
{
    click("AddOperatorButton");
    click("SaveOperatorButton");
    EXPECT_EQ(MessageBox::last().text,
              QStringLiteral("Данные введены неверно:\r\n"
                             "- Код оператора: параметр не может быть пустым.\r\n"
                             "- ФИО оператора: параметр не может быть пустым.\r\n"
                             "- PIN-код: параметр не может быть пустым.\r\n"
                             "Исправьте ошибки и повторите сохранение данных."));
}

TEST_F(OperatorsSheetTest, PinIsMaskedInTheGridAndHiddenInThePanel)
{
    // The four-digit PIN 1234 shows as four bullets in the grid.
    EXPECT_EQ(cell(0, 2), QStringLiteral("••••"));
    const QRect row = grid->visualRect(grid->model()->index(0, 1));
    // A single click selects the row before the double click opens its edit panel.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(find<QWidget>(QStringLiteral("OperatorEditPanel"))->isVisible());
    EXPECT_EQ(edit("OperatorPinEdit")->text(), QStringLiteral("1234"));
    EXPECT_EQ(edit("OperatorPinEdit")->echoMode(), QLineEdit::Password);
    // The show action is looked up on the window, not on the edit.
    auto* show = m_window->findChild<QAction*>(QStringLiteral("OperatorPinShowAction"));
    ASSERT_NE(show, nullptr);
    show->trigger();
    EXPECT_EQ(edit("OperatorPinEdit")->echoMode(), QLineEdit::Normal);
    // Keeping its own code and PIN is accepted.
    edit("OperatorNameEdit")->setText(QStringLiteral("Петров П.П."));
    click("SaveOperatorButton");
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_EQ(cell(0, 1), QStringLiteral("Петров П.П."));
    // One row with that PIN remains, so saving updated the existing operator rather than adding
    // one.
    EXPECT_EQ(m_window->connection().count(
                  QStringLiteral("SELECT COUNT(*) AS cnt FROM operatorTable WHERE pin='1234'")),
              1);
    // Index 1 of the report's chooser follows the rename; after both operators are deleted one
    // item is still left.
    EXPECT_EQ(find<QComboBox>(QStringLiteral("ReportSelectOperatorBox"))->itemText(1),
              QStringLiteral("Петров П.П."));
}

TEST_F(OperatorsSheetTest, TypingRulesOfCodeNameAndPin)
{
    click("AddOperatorButton");
    // The code edit takes eleven characters here even though the number exceeds the int range, so
    // the limit is on length.
    typeText(edit("OperatorCodeEdit"), QStringLiteral("2147483646"));
    typeText(edit("OperatorCodeEdit"), QStringLiteral("19"));
    // "2147483646" plus "1" makes eleven characters; the following "9" is dropped.
    EXPECT_EQ(edit("OperatorCodeEdit")->text(), QStringLiteral("21474836461"));
    edit("OperatorCodeEdit")->clear();
    typeText(edit("OperatorCodeEdit"), QStringLiteral("0a7b"));
    // Letters are dropped and the leading zero is kept.
    EXPECT_EQ(edit("OperatorCodeEdit")->text(), QStringLiteral("07"));
    typeText(edit("OperatorPinEdit"), QStringLiteral("12345678901"));
    // The eleventh digit is refused, leaving ten.
    EXPECT_EQ(edit("OperatorPinEdit")->text(), QStringLiteral("1234567890"));
    edit("OperatorPinEdit")->selectAll();
    typeText(edit("OperatorPinEdit"), QStringLiteral("5"));
    // Typing over the full selection of a ten-digit PIN leaves it unchanged.
    EXPECT_EQ(edit("OperatorPinEdit")->text(), QStringLiteral("1234567890"));
    typeText(edit("OperatorNameEdit"), QString(70, QChar(0x0416)));
    // Seventy Cyrillic letters are cut to 64.
    EXPECT_EQ(edit("OperatorNameEdit")->text().size(), 64);
}

TEST_F(OperatorsSheetTest, DeletingBothAsksOnceAndEmptiesTheChooser)
{
    grid->selectAll();
    // The answer is set before the click so that the confirmation returns Yes.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click("DeleteOperatorsButton");
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Удалить выбранные 2 операторов?"));
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Удаление операторов из списка"));
    // With no operators left, the grid and the delete button are both disabled.
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("DeleteOperatorsButton"))->isEnabled());
    EXPECT_EQ(find<QComboBox>(QStringLiteral("ReportSelectOperatorBox"))->count(), 1);
}

TEST_F(OperatorsSheetTest, DeletingOneNamesItsCodeAndName)
{
    grid->selectRow(1);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click("DeleteOperatorsButton");
    // Row 1 is operator 8; a single delete names the code and name instead of a count.
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Удалить оператора?\r\n\r\nКод: 8\r\nНаименование: Иванов"));
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Удаление оператора из списка"));
    EXPECT_EQ(grid->model()->rowCount(), 1);
    // One operator remains, so the grid stays enabled.
    EXPECT_TRUE(grid->isEnabled());
}

} // namespace
