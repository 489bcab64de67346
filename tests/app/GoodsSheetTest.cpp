/*
 * Exercises the goods sheet of a real main window seeded with one scale and three catalogue items,
 * inserted in the order 101, 9, 20, which is the grid's first order. SetUp seeds the SQL before
 * startWindow and then caches the grid, the edit panel and the search edit by object name. Helpers
 * click tool buttons, retype line edits through typeText, open a row by double-click and build
 * multi-row selections. Questions are answered by queuing MessageBox::setNextAnswer before the
 * click that asks them, and messages are read back through shown and last. Checks go through both
 * the grid's model and direct queries on the window's connection.
 */
#include "MainFormFixture.h"
#include "Typing.h"
#include "app/MessageBox.h"
#include "app/sheets/GridView.h"
#include "control/Nominals.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

// The goods sheet of a real window over a catalogue of three items.
class GoodsSheetTest : public MainFormFixture {
protected:
    void SetUp() override
    {
        // The rows are seeded before startWindow so that the window reads them when it starts.
        seedSql({QStringLiteral("INSERT INTO scales (connection) VALUES ('127.0.0.1:5001')"),
                 goods("101", "Сахар 1 кг"), goods("9", "мука ржаная"), goods("20", "Соль")});
        startWindow();
        grid = find<GridView>(QStringLiteral("GoodsGrid"));
        panel = find<QWidget>(QStringLiteral("GoodsEditPanel"));
        search = find<QLineEdit>(QStringLiteral("SearchGoodsEdit"));
    }

    // The values are spliced in with arg and nothing is escaped, so codes and names given here
    // must not contain quotes. nameLowerCase gets the lower-cased name, the column the add test
    // counts by.
    static QString goods(const char* code, const char* name)
    {
        const QString text = QString::fromUtf8(name);
        return QStringLiteral("INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, "
                              "maxGr, tareGr) VALUES (0, '%1', '%2', '%3', '0', '0', '0')")
            .arg(QString::fromUtf8(code), text, text.toLower());
    }

    // Reads the display texts of one column over the rows the model holds now, so the result
    // follows the search filter and the current sort.
    QStringList column(int index) const
    {
        QStringList texts;
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            texts << grid->model()->index(row, index).data().toString();
        }
        return texts;
    }

    void click(const char* name) { find<QToolButton>(QString::fromLatin1(name))->click(); }

    void type(const char* editName, const QString& text)
    {
        auto* edit = find<QLineEdit>(QString::fromLatin1(editName));
        edit->clear();
        typeText(edit, text);
    }

    // The first click makes the row current, then the double-click at the same point, the middle
    // of its name cell, opens the panel for that row.
    void doubleClickRow(int row)
    {
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // The selection is built through the selection model rather than the mouse. The current index
    // then moves to the first listed row with NoUpdate, which keeps the built selection intact;
    // rows must not be empty because first() is called.
    void selectRows(const QList<int>& rows)
    {
        grid->clearSelection();
        for (int row : rows) {
            grid->selectionModel()->select(grid->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        grid->selectionModel()->setCurrentIndex(grid->model()->index(rows.first(), 0),
                                                QItemSelectionModel::NoUpdate);
    }

    // These are set in SetUp and point into the window, so they are valid only while m_window
    // lives.
    GridView* grid = nullptr;
    QWidget* panel = nullptr;
    QLineEdit* search = nullptr;
};

TEST_F(GoodsSheetTest, GridShowsTheCatalogueWithItsTitles)
{
    EXPECT_EQ(currentSheetName(), QStringLiteral("GoodsSheet"));
    QStringList titles;
    for (int index = 0; index < grid->model()->columnCount(); ++index) {
        titles << grid->model()->headerData(index, Qt::Horizontal).toString();
    }
    EXPECT_EQ(titles,
              (QStringList{"Код", "Наименование", "Мин. вес, г", "Макс. вес, г", "Вес тары, г"}));
    // The first order is insertion order, not code order: 101, 9, 20.
    EXPECT_EQ(column(0), (QStringList{"101", "9", "20"}));
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(search->isEnabled());
}

TEST_F(GoodsSheetTest, AddValidatesThenSavesAndRefillsTheChooser)
{
    click("AddGoodsButton");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_EQ(find<QWidget>(QStringLiteral("GoodsEditHeaderPanel"))->property("text").toString(),
              QStringLiteral("Добавить товар"));
    // The panel is centred on the grid: 354 by 221 pixels, offset by half of each, 177 and 110.
    EXPECT_EQ(panel->geometry(),
              QRect(grid->width() / 2 - 177, grid->height() / 2 - 110, 354, 221));

    click("SaveGoodsButton");
    // An empty code gives exactly one message, and the default min weight of "0" is left in place.
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Ошибка ввода данных"));
    EXPECT_EQ(
        MessageBox::last().text,
        QStringLiteral("Данные введены неверно:\r\n- Код товара: параметр не может быть пустым.\r\n"
                       "Исправьте ошибки и повторите сохранение данных."));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("GoodsMinWeightEdit"))->text(), QStringLiteral("0"));
    EXPECT_TRUE(panel->isVisible());

    type("GoodsCodeEdit", QStringLiteral("55"));
    type("GoodsNameEdit", QStringLiteral("Гречка"));
    type("GoodsMaxWeightEdit", QStringLiteral("9x1a0")); // letters never reach the edit
    // The edit filters out the letters of "9x1a0", leaving "910".
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("GoodsMaxWeightEdit"))->text(), QStringLiteral("910"));
    click("SaveGoodsButton");
    // The count is still 1, so a valid save adds no message.
    EXPECT_EQ(MessageBox::shown().size(), 1);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(grid->isEnabled());
    EXPECT_EQ(column(1).last(), QStringLiteral("Гречка"));
    EXPECT_EQ(m_window->connection().count(QStringLiteral(
                  "SELECT COUNT(*) AS cnt FROM packTable WHERE nameLowerCase='гречка' AND "
                  "maxGr='910' AND minGr='0' AND isDefault=0")),
              1);
    auto* chooser = find<QComboBox>(QStringLiteral("ReportSelectGoodsBox"));
    // Five entries: "<Все>", the three seeded items and the new one, which comes last at index 4.
    ASSERT_EQ(chooser->count(), 5);
    EXPECT_EQ(chooser->itemText(0), QStringLiteral("<Все>"));
    EXPECT_EQ(chooser->itemText(4), QStringLiteral("Гречка"));
    EXPECT_EQ(chooser->currentIndex(), 0);
}

TEST_F(GoodsSheetTest, EditByDoubleClickAndCancel)
{
    doubleClickRow(1);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("GoodsCodeEdit"))->text(), QStringLiteral("9"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("GoodsNameEdit"))->text(),
              QStringLiteral("мука ржаная"));
    type("GoodsCodeEdit", QStringLiteral("101")); // another item's code
    click("SaveGoodsButton");
    // A code held by another item is refused, and the panel stays open for another try.
    EXPECT_TRUE(
        MessageBox::last().text.contains(QStringLiteral("товар с таким кодом уже существует")));
    type("GoodsCodeEdit", QStringLiteral("9"));
    type("GoodsNameEdit", QStringLiteral("Мука пшеничная"));
    click("SaveGoodsButton");
    EXPECT_FALSE(panel->isVisible());
    // The edited item keeps its place in the grid, in the middle.
    EXPECT_EQ(column(1), (QStringList{"Сахар 1 кг", "Мука пшеничная", "Соль"}));

    doubleClickRow(0);
    type("GoodsNameEdit", QStringLiteral("changed"));
    click("CancelGoodsButton");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(grid->isEnabled());
    EXPECT_EQ(column(1).first(), QStringLiteral("Сахар 1 кг"));
}

TEST_F(GoodsSheetTest, DeleteAsksWithTheRightTextsAndTheLastRowDisablesTheSheet)
{
    selectRows({0, 1, 2});
    MessageBox::setNextAnswer(QMessageBox::No);
    click("DeleteGoodsButton");
    // With several rows selected, the question gives only their count; with one row it gives that
    // row's code and name, as below.
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Удалить выбранные 3 товаров?"));
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Удаление товаров из списка"));
    EXPECT_EQ(MessageBox::last().icon, QMessageBox::NoIcon);
    EXPECT_EQ(grid->model()->rowCount(), 3);

    selectRows({1});
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click("DeleteGoodsButton");
    EXPECT_EQ(MessageBox::last().text,
              QStringLiteral("Удалить товар?\r\n\r\nКод: 9\r\nНаименование: мука ржаная"));
    EXPECT_EQ(column(0), (QStringList{"101", "20"}));

    // After 9 is deleted, "с" still matches both remaining items. Deleting them empties the model,
    // which disables the grid, the delete button and the search, clears the search, and leaves the
    // chooser with only "<Все>" and no current item.
    search->setText(QStringLiteral("с"));
    selectRows({0, 1});
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click("DeleteGoodsButton");
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("DeleteGoodsButton"))->isEnabled());
    EXPECT_FALSE(search->isEnabled());
    EXPECT_EQ(search->text(), QString());
    auto* chooser = find<QComboBox>(QStringLiteral("ReportSelectGoodsBox"));
    EXPECT_EQ(chooser->count(), 1);
    EXPECT_EQ(chooser->currentIndex(), -1);
}

TEST_F(GoodsSheetTest, TitleClicksCycleTheOrderByCharacterCode)
{
    QHeaderView* header = grid->horizontalHeader();
    const QStringList byId = {"101", "9", "20"};
    const QStringList byCode = {"101", "20", "9"};
    // The first click sorts codes as text, where "101" < "20" < "9". The second click returns to
    // insertion order, and the third sorts by code again.
    const QStringList expected[] = {byCode, byId, byCode};
    for (const QStringList& order : expected) {
        emit header->sectionClicked(0);
        EXPECT_EQ(column(0), order);
    }
    EXPECT_TRUE(header->isSortIndicatorShown());
    emit header->sectionClicked(1); // ordering by name replaces ordering by code
    // Names also sort by character code, so the upper-case Cyrillic letters come before "мука".
    EXPECT_EQ(column(1), (QStringList{"Сахар 1 кг", "Соль", "мука ржаная"}));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    emit header->sectionClicked(2); // not a sortable title
    EXPECT_EQ(column(1), (QStringList{"Сахар 1 кг", "Соль", "мука ржаная"}));
}

TEST_F(GoodsSheetTest, SearchMatchesEitherLetterCaseAndSurvivesAnEdit)
{
    // Upper-case "МУК" still finds the lower-case name.
    typeText(search, QStringLiteral("МУК"));
    EXPECT_EQ(column(1), (QStringList{"мука ржаная"}));
    search->setText(QStringLiteral("с"));
    EXPECT_EQ(column(1), (QStringList{"Сахар 1 кг", "Соль"}));

    doubleClickRow(1);
    type("GoodsTareEdit", QStringLiteral("7"));
    click("SaveGoodsButton");
    // After the save the filter still applies, and the tare of 7 shows in the second of the two
    // rows.
    EXPECT_EQ(column(1), (QStringList{"Сахар 1 кг", "Соль"}));
    EXPECT_EQ(column(4), (QStringList{"0", "7"}));

    // Entering the sheet again empties the search and shows every row.
    auto* pageControl = find<QTabWidget>(QStringLiteral("PageControl"));
    // Leaving for page 3 and returning to page 2 counts as entering the sheet again.
    pageControl->setCurrentIndex(3);
    pageControl->setCurrentIndex(2);
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(grid->model()->rowCount(), 3);
}

TEST_F(GoodsSheetTest, TypingIsBoundedButPastingIsNot)
{
    click("AddGoodsButton");
    // Of 20 typed sevens the edit keeps 16. The Backspace below shows the text can still shrink
    // from that limit.
    type("GoodsCodeEdit", QString(20, QLatin1Char('7')));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("GoodsCodeEdit"))->text().size(), 16);
    QTest::keyClick(find<QLineEdit>(QStringLiteral("GoodsCodeEdit")), Qt::Key_Backspace);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("GoodsCodeEdit"))->text().size(), 15);
    auto* name = find<QLineEdit>(QStringLiteral("GoodsNameEdit"));
    name->insert(QString(40, QLatin1Char('n'))); // as a paste does
    EXPECT_EQ(name->text().size(), 40);
    // Min weight takes at most 10 typed digits: "123456789012" becomes "1234567890".
    type("GoodsMinWeightEdit", QStringLiteral("123456789012"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("GoodsMinWeightEdit"))->text(),
              QStringLiteral("1234567890"));
}

TEST_F(GoodsSheetTest, DatabaseErrorOnSaveIsShownAndNothingIsWritten)
{
    // The trigger makes every insert into packTable fail with its own text. The test checks that
    // this text reaches a Critical message, that the panel stays open and that the grid keeps its
    // three rows.
    ASSERT_TRUE(m_window->connection().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON packTable BEGIN SELECT RAISE(ABORT, "
                       "'disk says no'); END")));
    click("AddGoodsButton");
    type("GoodsCodeEdit", QStringLiteral("77"));
    click("SaveGoodsButton");
    EXPECT_TRUE(MessageBox::last().text.contains(QStringLiteral("disk says no")));
    EXPECT_EQ(MessageBox::last().icon, QMessageBox::Critical);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(grid->model()->rowCount(), 3);
}

} // namespace

namespace {

// A nominal belongs to a code the catalogue carries: deleting the item, or giving it another
// code, takes the nominal away, so that a later item with that code does not inherit it.
TEST_F(GoodsSheetTest, NominalsGoWithTheirLastGoodsItem)
{
    // 101 and 9 each get a nominal; the edit and the delete below each take one away.
    Connection& connection = m_window->connection();
    QString error;
    ASSERT_TRUE(Nominals::Set(connection, QStringLiteral("101"), 1000, &error));
    ASSERT_TRUE(Nominals::Set(connection, QStringLiteral("9"), 500, &error));

    doubleClickRow(1); // 9, мука ржаная
    // Changing 9 to 90 drops the nominal of 9 and leaves only the one for 101.
    type("GoodsCodeEdit", QStringLiteral("90"));
    click("SaveGoodsButton");
    EXPECT_EQ(*Nominals::Read(connection, &error), (QHash<QString, qint64>{{"101", 1000}}));

    selectRows({0});
    MessageBox::setNextAnswer(QMessageBox::Yes);
    // Deleting 101, now the only item with a nominal, leaves the nominal table empty.
    click("DeleteGoodsButton");
    EXPECT_TRUE(Nominals::Read(connection, &error)->isEmpty());
}

} // namespace
