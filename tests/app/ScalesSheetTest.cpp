/*
 * Drives the scales sheet of the main window through its widgets, as a user would. Each test seeds
 * the scales table with SQL rows and opens the window. It then clicks the grid, toolbar buttons,
 * dialogs and keys, and checks the grid model, the database rows, the status line and the recorded
 * message boxes. ScalesSimulator objects, set up by argument lists such as a unit code or a fault,
 * answer the sheet's requests and record every request they receive. MessageBox answers are preset
 * before each question, so no modal box waits for a person. Dialogs are handled by zero-delay
 * timers queued before the click that opens them.
 */
#include "app/sheets/ScalesSheet.h"
#include "MainFormFixture.h"
#include "ScalesSimulator.h"
#include "app/AddScalesDialog.h"
#include "app/MessageBox.h"
#include "app/RenameScalesDialog.h"
#include "app/sheets/GridView.h"
#include "app/sheets/OnlineIconDelegate.h"
#include "scales/ScalesList.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Fixture adding scales helpers on top of MainFormFixture; grid is set only by startWith, so every
// helper that reads the grid needs startWith to have run first.
class ScalesSheetTest : public MainFormFixture {
protected:
    void startWith(const QStringList& rows)
    {
        QStringList statements;
        for (const QString& row : rows) {
            statements << QStringLiteral(
                              "INSERT INTO scales (used, usedForRegs, connection, name, isOnline) "
                              "VALUES ") +
                              row;
        }
        // The rows go in before the window starts so the sheet reads them when it first loads; the
        // grid can only be looked up once the window exists.
        seedSql(statements);
        startWindow();
        grid = find<GridView>(QStringLiteral("ScalesGrid"));
    }

    // Looks the widget up by object name and reports whether it can currently be used.
    bool enabled(const char* name) { return find<QWidget>(QString::fromLatin1(name))->isEnabled(); }

    QColor iconColour(int row)
    {
        // Grabs the viewport as painted, so the colour reflects what the delegate drew rather than
        // what the model holds.
        const QImage image = grid->viewport()->grab().toImage();
        const QRect cell = grid->visualRect(grid->model()->index(row, ScalesList::IsOnlineColumn));
        // Samples the pixel 7,7 in from the icon's top-left corner, which iconPosition computes
        // from the cell; the tests then compare colour channels instead of exact colours.
        return image.pixelColor(OnlineIconDelegate::iconPosition(cell) + QPoint(7, 7));
    }

    QString cell(int row, int column) const
    {
        // Reads the model's display text, not what the view paints.
        return grid->model()->index(row, column).data().toString();
    }

    // The controls that need a registry row to work on.
    void expectRowControlsEnabled(bool enabledNow)
    {
        // SearchScalesButton is left out because searching must stay possible with an empty
        // registry.
        for (const char* name :
             {"ScalesGrid", "DeleteScalesButton", "RefreshScalesButton", "SaveToScalesButton"}) {
            EXPECT_EQ(enabled(name), enabledNow) << name;
        }
    }

    // A discovery responder on a free loopback port, one registry row that it is not, and the
    // sheet's search aimed at that port alone.
    std::unique_ptr<ScalesSimulator> startSearchable(int answerWindowMs)
    {
        QUdpSocket probe;
        // Port 0 lets the system choose a free loopback port; the socket is closed again so that
        // the simulator can bind that same port.
        probe.bind(QHostAddress::LocalHost, 0);
        const quint16 port = probe.localPort();
        probe.close();
        // The simulator answers discovery on that UDP port and reports unit code 0.
        auto unit = std::make_unique<ScalesSimulator>(
            QStringList{"--udp-port", QString::number(port), "--code", "0"});
        EXPECT_TRUE(unit->isRunning());
        startWith({"(1, 1, '127.0.0.1:1', 'Старые весы', 'В сети')"});
        SearchSettings settings;
        settings.interfaces = [] { return USock::InterfaceList{{"127.0.0.1"}, {"255.0.0.0"}}; };
        settings.port = port;
        // How long each search run listens for answers.
        settings.answerWindowMs = answerWindowMs;
        m_window->findChild<ScalesSheet*>(QStringLiteral("ScalesSheet"))
            ->setSearchSettings(settings);
        // The caller owns the simulator, which keeps it answering for the rest of the test.
        return unit;
    }

    // Clicks the button and, once its dialog is shown, hands the dialog to `act`, which must
    // close it.
    template <typename Dialog>
    void withDialog(const char* button, const std::function<void(Dialog*)>& act)
    {
        // The click below opens a modal dialog and does not return until it closes; a zero-delay
        // timer queued first fires inside that modal loop, where the dialog can be found.
        QTimer::singleShot(0, m_window.get(), [this, act] {
            auto* dialog = m_window->findChild<Dialog*>();
            // A failed ASSERT here returns only from the lambda, not from the test.
            ASSERT_NE(dialog, nullptr);
            act(dialog);
            // Rejecting a dialog that is still open lets the click return, so the test records a
            // failure instead of blocking.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                dialog->reject();
            }
        });
        find<QToolButton>(QString::fromLatin1(button))->click();
    }

    static void clickOk(QDialog* dialog)
    {
        // Clicking the real Ok button runs the dialog's own checks, unlike calling accept().
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }

    static void type(QDialog* dialog, const char* edit, const QString& text)
    {
        // Sets the text directly, without sending keystrokes.
        dialog->findChild<QLineEdit*>(QString::fromLatin1(edit))->setText(text);
    }

    static QString said(QDialog* dialog)
    {
        // The result label of AddScalesDialog carries both check results and the reasons for
        // refusals.
        return dialog->findChild<QLabel*>(QStringLiteral("AddScalesResultLabel"))->text();
    }

    GridView* grid = nullptr;
};

TEST_F(ScalesSheetTest, GridColumnsAndOnlineIcons)
{
    // All three rows start with an empty isOnline.
    startWith({"(1, 0, '127.0.0.1:1', 'Весы 1', '')", "(0, 0, '127.0.0.1:1', 'Весы 2', '')",
               "(0, 0, '127.0.0.1:1', 'Весы 3', '')"});
    // Entering the sheet tests the units; then the states under test are put in place.
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(0);
    // CASE has no ELSE, so row 3 gets NULL: row 1 is online, row 2 has the other status, row 3 has
    // none.
    ASSERT_TRUE(m_window->connection().exec(QStringLiteral(
        "UPDATE scales SET isOnline=CASE id WHEN 1 THEN 'В сети' WHEN 2 THEN 'Не в сети' END")));
    // Reloads the model so that the grid shows the updated rows without re-entering the sheet.
    static_cast<ScalesList*>(grid->model())->refresh();
    QStringList titles;
    // Collects the headers of the visible columns only, in column order.
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        if (!grid->isColumnHidden(column)) {
            titles << grid->model()->headerData(column, Qt::Horizontal).toString();
        }
    }
    // The leading space in the first title is part of the expected header.
    EXPECT_EQ(titles, (QStringList{" Выбр.", "В сети", "Наименование", "Код весов", "Соединение",
                                   "Дата последней загрузки"}));
    EXPECT_EQ(grid->columnWidth(ScalesList::UsedColumn), 40);
    EXPECT_EQ(grid->columnWidth(ScalesList::IsOnlineColumn), 40);
    // With rows present, the grid's background stays hidden; the empty-registry tests expect it to
    // be shown.
    EXPECT_FALSE(grid->isBackgroundVisible());
    // Green for exactly "В сети"; the offline icon for anything else, empty included.
    const QColor online = iconColour(0);
    EXPECT_GT(online.green(), online.red());
    for (int row : {1, 2}) {
        // Row 1 has the offline status and row 2 has NULL, and both must be drawn red-dominant.
        const QColor offline = iconColour(row);
        EXPECT_GT(offline.red(), offline.green()) << row;
    }
    EXPECT_EQ(grid->model()->index(0, ScalesList::IsOnlineColumn).data(Qt::DisplayRole).toString(),
              QStringLiteral("В сети"));
    // The used column shows its integer value as a check state.
    EXPECT_EQ(grid->model()->index(0, ScalesList::UsedColumn).data(Qt::CheckStateRole).toInt(),
              Qt::Checked);
    EXPECT_EQ(grid->model()->index(1, ScalesList::UsedColumn).data(Qt::CheckStateRole).toInt(),
              Qt::Unchecked);
}

TEST_F(ScalesSheetTest, ClickedCheckBoxIsWrittenAtOnce)
{
    // The used values 0 and 2 check that only 1 counts as ticked.
    startWith({"(0, 0, '127.0.0.1:5001', 'Весы 1', '')", "(2, 0, '127.0.0.1:5002', 'Весы 2', '')"});
    for (int row : {0, 1}) {
        const QModelIndex index = grid->model()->index(row, ScalesList::UsedColumn);
        // The check box rectangle comes from the current style, so the click lands on the
        // indicator whatever style is active.
        QStyleOptionViewItem option;
        option.initFrom(grid);
        option.rect = grid->visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box =
            grid->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, grid);
        // No save is pressed; the count below proves that each toggle reaches the database
        // straight away.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, box.center());
    }
    // 0 becomes 1; 2 (not ticked, since only 1 counts) becomes 1 as well.
    EXPECT_EQ(m_window->connection().count(
                  QStringLiteral("SELECT COUNT(*) AS cnt FROM scales WHERE used=1")),
              2);
}

TEST_F(ScalesSheetTest, DeletingTwoThenTheLastDisablesTheSheet)
{
    startWith({"(1, 0, '127.0.0.1:5001', 'Весы 1', '')", "(1, 0, '127.0.0.1:5002', 'Весы 2', '')",
               "(1, 0, '127.0.0.1:5003', 'Весы 3', '')"});
    // Rows 0 and 2 are selected together, leaving 5002 in between.
    grid->selectRow(0);
    grid->selectionModel()->select(grid->model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The preset answer is consumed by the next question, so no modal box appears.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    find<QToolButton>(QStringLiteral("DeleteScalesButton"))->click();
    // With several rows selected, the question gives their number rather than naming each one.
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Удалить выбранные 2 весы?"));
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Удаление весов из списка"));
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_TRUE(enabled("ScalesGrid"));

    // With no selection, delete acts on the current row, and the question names that unit's
    // connection and name on lines joined by \r\n.
    grid->clearSelection();
    MessageBox::setNextAnswer(QMessageBox::No);
    find<QToolButton>(QStringLiteral("DeleteScalesButton"))->click();
    EXPECT_EQ(
        MessageBox::last().text,
        QStringLiteral("Удалить весы?\r\n\r\nПодключение: 127.0.0.1:5002\r\nНаименование: Весы 2"));
    // Answering No leaves the row in place.
    EXPECT_EQ(grid->model()->rowCount(), 1);

    MessageBox::setNextAnswer(QMessageBox::Yes);
    find<QToolButton>(QStringLiteral("DeleteScalesButton"))->click();
    // Deleting the last row empties the registry: the row controls turn off, search stays on and
    // the background returns.
    EXPECT_EQ(grid->model()->rowCount(), 0);
    expectRowControlsEnabled(false);
    EXPECT_TRUE(enabled("SearchScalesButton"));
    EXPECT_TRUE(grid->isBackgroundVisible());
}

TEST_F(ScalesSheetTest, EmptyRegistryAtStart)
{
    startWith({});
    // An empty registry makes the window open on the scales sheet.
    EXPECT_EQ(currentSheetName(), QStringLiteral("ScalesSheet"));
    EXPECT_TRUE(grid->isBackgroundVisible());
    expectRowControlsEnabled(false);
}

// A refresh marks each unit by its answer, keeps the current row, and locks the pages while a
// unit keeps it waiting; units that point elsewhere are offline and nothing else is asked.
TEST_F(ScalesSheetTest, RefreshMarksUnitsKeepsTheRowAndLocksThePagesMeanwhile)
{
    // Target of the redirects; its base URL goes into the redirect arguments, and it must never be
    // asked.
    ScalesSimulator elsewhere({"--code", "17"});
    const QString target = elsewhere.url(QString()).toString();
    struct UnitCase {
        const char* title;
        QStringList simulatorArguments;
        const char* isOnline;
        const char* scalesCode;
    };
    // Each case gives the simulator arguments, then the expected status and code; code 0 is shown
    // as "-", and a redirect counts as offline rather than being followed.
    const UnitCase cases[] = {
        {"online with code 0", {"--code", "0"}, "В сети", "-"},
        {"hanging", {"--fault", "hang"}, "Не в сети", ""},
        {"redirect 302", {"--fault", "redirect", "--redirect-to", target}, "Не в сети", ""},
        {"redirect 307", {"--fault", "redirect307", "--redirect-to", target}, "Не в сети", ""},
    };
    std::vector<std::unique_ptr<ScalesSimulator>> units;
    QStringList rows;
    for (const UnitCase& item : cases) {
        units.push_back(std::make_unique<ScalesSimulator>(item.simulatorArguments));
        ASSERT_TRUE(units.back()->isRunning()) << item.title;
        // Every unit is seeded as used and online; rows.size()+1 numbers the names from 1 before
        // the row is appended.
        rows << QStringLiteral("(1, 0, '%1', 'Весы %2', 'В сети')")
                    .arg(units.back()->connection())
                    .arg(rows.size() + 1);
    }
    startWith(rows);
    // Row 1 is the hanging unit; the refresh must end with it still current.
    grid->setCurrentRowNumber(1);
    auto* pageControl = find<QWidget>(QStringLiteral("PageControl"));
    auto* label = find<QLabel>(QStringLiteral("OperationLabel"));
    auto* animation = find<QWidget>(QStringLiteral("Animation"));
    // While the hanging unit alone keeps the refresh waiting, every other one has answered.
    const QString waitingForOne = QStringLiteral("Проверка связи: 3 из 4");
    bool sawWaitingForOne = false;
    bool lockedMeanwhile = false;
    bool animationMeanwhile = false;
    // The click returns only after the refresh has finished, so this timer samples the widgets
    // from the events processed while the sheet waits.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Only the first matching sample is recorded, which fixes the lock and animation state
        // seen at that moment.
        if (!sawWaitingForOne && !label->isHidden() && label->text() == waitingForOne) {
            sawWaitingForOne = true;
            lockedMeanwhile = !pageControl->isEnabled();
            animationMeanwhile = !animation->isHidden();
        }
    });
    watch.start();
    find<QToolButton>(QStringLiteral("RefreshScalesButton"))->click();
    watch.stop();

    EXPECT_TRUE(sawWaitingForOne);
    EXPECT_TRUE(lockedMeanwhile);
    EXPECT_TRUE(animationMeanwhile);
    // Afterwards the pages are unlocked and the progress label and animation are hidden again.
    EXPECT_TRUE(pageControl->isEnabled());
    EXPECT_TRUE(label->isHidden());
    EXPECT_TRUE(animation->isHidden());
    EXPECT_EQ(grid->currentRowNumber(), 1);
    for (int row = 0; row < int(std::size(cases)); ++row) {
        SCOPED_TRACE(cases[row].title);
        EXPECT_EQ(cell(row, ScalesList::IsOnlineColumn), QString::fromUtf8(cases[row].isOnline));
        EXPECT_EQ(cell(row, ScalesList::ScalesCodeColumn),
                  QString::fromUtf8(cases[row].scalesCode));
        // Only ever asked for the status, the redirecting ones too.
        const QList<QJsonObject> requests = units[row]->requests();
        // Each unit was asked at least once, so an empty request list cannot pass the path check
        // by default.
        ASSERT_FALSE(requests.isEmpty());
        for (const QJsonObject& request : requests) {
            EXPECT_EQ(request[QStringLiteral("path")].toString(),
                      QStringLiteral("/get_deviceStatus"));
        }
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    // The failures of this refresh raise no message box.
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

TEST_F(ScalesSheetTest, SearchLocksTheSheetShowsTheScanAndAddsTheUnit)
{
    // A 300 ms answer window keeps the search short.
    const auto unit = startSearchable(300);

    // What the sheet shows once it tells which subnet it scans.
    QString labelMeanwhile;
    bool lockedMeanwhile = false;
    bool saveHiddenMeanwhile = false;
    auto* label = find<QLabel>(QStringLiteral("OperationLabel"));
    QTimer watch;
    watch.setInterval(10);
    // Keeps the first sample whose label names the scanned subnet.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (labelMeanwhile.isEmpty() && !label->isHidden() &&
            label->text().contains(QStringLiteral("Сканирование"))) {
            labelMeanwhile = label->text();
            lockedMeanwhile = !find<QWidget>(QStringLiteral("PageControl"))->isEnabled();
            saveHiddenMeanwhile = find<QWidget>(QStringLiteral("SaveToScalesButton"))->isHidden();
        }
    });
    watch.start();
    find<QToolButton>(QStringLiteral("SearchScalesButton"))->click();
    watch.stop();

    // The three leading spaces belong to the label text; the address is the broadcast derived from
    // the loopback interface and mask.
    EXPECT_EQ(labelMeanwhile, QStringLiteral("   Сканирование подсети 127.255.255.255"));
    EXPECT_TRUE(lockedMeanwhile);
    EXPECT_TRUE(saveHiddenMeanwhile);
    // The seeded row plus the unit that answered.
    ASSERT_EQ(grid->model()->rowCount(), 2);
    // The seeded row was stored as online, but its address answers nothing, so the search marked
    // it offline.
    EXPECT_EQ(cell(0, ScalesList::IsOnlineColumn), QStringLiteral("Не в сети"));
    EXPECT_EQ(cell(1, ScalesList::ConnectionColumn), unit->connection());
    EXPECT_EQ(cell(1, ScalesList::ScalesCodeColumn), QStringLiteral("-"));
    // A found unit is given the default name.
    EXPECT_EQ(cell(1, ScalesList::NameColumn), QStringLiteral("Новые весы"));
    expectRowControlsEnabled(true);
    EXPECT_TRUE(enabled("SearchScalesButton"));
    EXPECT_TRUE(enabled("PageControl"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("SaveToScalesButton"))->isHidden());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("OperationLabel"))->isHidden());
    EXPECT_FALSE(grid->isBackgroundVisible());
}

// "Найти" ends with one line: how many units answered and how many of them are new; when none
// did, what to check and what else to do.
TEST_F(ScalesSheetTest, SearchSaysHowManyItFoundAndHowManyAreNew)
{
    const auto unit = startSearchable(300);
    auto* line = find<QStatusBar>(QStringLiteral("StatusLine"));
    auto* search = find<QToolButton>(QStringLiteral("SearchScalesButton"));
    // The first search adds the unit: one found, one new.
    search->click();
    EXPECT_EQ(line->currentMessage(), QStringLiteral("Найдено весов: 1, из них новых: 1"));
    // The second search finds the same connection already listed, so none of the found units is
    // new.
    search->click();
    EXPECT_EQ(line->currentMessage(), QStringLiteral("Найдено весов: 1, из них новых: 0"));

    // The same search once the unit is switched off.
    unit->stop();
    search->click();
    EXPECT_EQ(line->currentMessage(),
              QStringLiteral("Весы не найдены. Проверьте, что весы включены и в одной сети с "
                             "компьютером, или добавьте их вручную."));
    // A unit that no longer answers is not removed.
    EXPECT_EQ(grid->model()->rowCount(), 2);
}

TEST_F(ScalesSheetTest, RefreshOfAnEmptyRegistrySendsNothing)
{
    startWith({});
    auto* sheet = m_window->findChild<ScalesSheet*>(QStringLiteral("ScalesSheet"));
    // The refresh button is disabled when the registry is empty, so the refresh is called
    // directly.
    sheet->RefreshScalesStatus(grid);
    // Nothing was asked, so the progress label never showed and the pages were never locked.
    EXPECT_TRUE(find<QLabel>(QStringLiteral("OperationLabel"))->isHidden());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("PageControl"))->isEnabled());
}

// "Обновить" ends with one line: how many units were asked, how many answered, and each
// that did not with its reason.
TEST_F(ScalesSheetTest, RefreshSaysHowManyAnsweredAndWhoDidNot)
{
    ScalesSimulator answering({"--code", "1"});
    // This unit answers every request with HTTP 404.
    ScalesSimulator missing({"--fault", "404"});
    startWith({QStringLiteral("(1, 0, '%1', 'Линия 1', '')").arg(answering.connection()),
               QStringLiteral("(1, 0, '%1', 'Линия 2', '')").arg(missing.connection())});
    find<QToolButton>(QStringLiteral("RefreshScalesButton"))->click();
    // The line gives how many units were asked and how many are online, then each unit that
    // failed, by name in guillemets, with its reason.
    EXPECT_EQ(find<QStatusBar>(QStringLiteral("StatusLine"))->currentMessage(),
              QStringLiteral("Опрошено весов: 2, в сети: 1; «Линия 2»: HTTP 404"));
}

TEST_F(ScalesSheetTest, AStatusThatCannotBeWrittenIsReported)
{
    ScalesSimulator simulator({"--code", "5"});
    startWith({QStringLiteral("(1, 0, '%1', 'Весы 1', '')").arg(simulator.connection())});
    // The trigger aborts any UPDATE that touches isOnline, so writing the refresh result fails in
    // the database.
    ASSERT_TRUE(m_window->connection().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF isOnline ON scales "
                       "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END")));
    // Clears earlier records so that only the boxes from this refresh are counted.
    MessageBox::reset();
    find<QToolButton>(QStringLiteral("RefreshScalesButton"))->click();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Ошибка базы данных"));
    // Only the opening sentence, which names the unit and its connection, is pinned.
    EXPECT_TRUE(MessageBox::last().text.startsWith(
        QStringLiteral("Не удалось записать в базу данных итог обмена с весами \"Весы 1\" (%1).")
            .arg(simulator.connection())))
        << MessageBox::last().text.toStdString();
}

// Esc stops a search; nothing it found is added. Closing the window during a search ends it
// instead of leaving it running behind a closed window. The unit answers at once, so a search
// that went on would add it; and each run listens for twenty seconds, so a stop that is only
// heeded when a run is over shows as a search that outlives half of its first run.
TEST_F(ScalesSheetTest, ASearchStopsOnEscAndWhenTheWindowCloses)
{
    // Each run listens for 20000 ms, so a stop heeded only at the end of a run would still be
    // running at the 10000 ms mark.
    constexpr int kAnswerWindowMs = 20000;
    const auto unit = startSearchable(kAnswerWindowMs);
    // The Esc key below goes to the active window.
    m_window->activateWindow();
    bool outlivedHalfARun = false;
    QTimer halfARun;
    halfARun.setSingleShot(true);
    // Set only if the search click has not returned by the time half a run has passed.
    QObject::connect(&halfARun, &QTimer::timeout, [&] { outlivedHalfARun = true; });

    // Esc arrives 300 ms in, while the first run is listening and the unit has already answered.
    QTimer::singleShot(300, m_window.get(),
                       [this] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
    halfARun.start(kAnswerWindowMs / 2);
    find<QToolButton>(QStringLiteral("SearchScalesButton"))->click();
    halfARun.stop();
    EXPECT_FALSE(outlivedHalfARun);
    // Only the seeded row remains: the unit that answered was not added.
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(find<QStatusBar>(QStringLiteral("StatusLine"))->currentMessage(),
              QStringLiteral("Поиск весов остановлен; список весов не изменён."));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("PageControl"))->isEnabled());
    expectRowControlsEnabled(true);

    // The second search is ended by closing the window 300 ms in.
    QTimer::singleShot(300, m_window.get(), [this] { m_window->close(); });
    halfARun.start(kAnswerWindowMs / 2);
    find<QToolButton>(QStringLiteral("SearchScalesButton"))->click();
    halfARun.stop();
    // Lets the events queued by the close run before the window is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(outlivedHalfARun);
    EXPECT_FALSE(m_window->isVisible());
    // Closing the window also closed its database connection.
    EXPECT_FALSE(m_window->connection().isOpen());
    // The old window is destroyed before startWindow opens a new one on the same database.
    m_window.reset();
    // What the file holds once the window is gone.
    startWindow();
    // Only the seeded connection is stored, so the search ended by the close added nothing.
    EXPECT_EQ(registry("connection"), QStringList{"127.0.0.1:1"});
}

// The label that counts the units stays readable while the pages are locked.
TEST_F(ScalesSheetTest, TheOperationLabelKeepsItsColoursWhileLocked)
{
    startWith({});
    auto* label = find<QLabel>(QStringLiteral("OperationLabel"));
    // The disabled colours for text and background must equal the active ones, so locking the
    // pages does not grey out the label.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Window}) {
        EXPECT_EQ(label->palette().color(QPalette::Disabled, role),
                  label->palette().color(QPalette::Active, role));
    }
}

// A unit the search cannot reach is added by its address: checked, then added as the search
// adds one, with the code it reported; a bad address or one already listed is refused and
// says why; Esc adds nothing.
TEST_F(ScalesSheetTest, AUnitIsAddedByHandWithItsCheckedCode)
{
    // A code that is not a number must be shown and stored unchanged.
    ScalesSimulator unit({"--code", "A17"});
    // This unit is only typed in before Esc, and it must never be asked.
    ScalesSimulator untouched({"--code", "5"});
    startWith({});
    withDialog<AddScalesDialog>("AddScalesButton", [&](AddScalesDialog* dialog) {
        type(dialog, "AddScalesNameEdit", QStringLiteral("Линия 2"));
        type(dialog, "AddScalesAddressEdit", unit.connection());
        // Check asks the unit and writes its code into the result label.
        dialog->findChild<QPushButton*>(QStringLiteral("AddScalesCheckButton"))->click();
        EXPECT_TRUE(said(dialog).contains(QStringLiteral("Код весов: A17")))
            << said(dialog).toStdString();
        clickOk(dialog);
    });
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(cell(0, ScalesList::NameColumn), QStringLiteral("Линия 2"));
    EXPECT_EQ(cell(0, ScalesList::ConnectionColumn), unit.connection());
    EXPECT_EQ(cell(0, ScalesList::ScalesCodeColumn), QStringLiteral("A17"));
    EXPECT_EQ(cell(0, ScalesList::IsOnlineColumn), QStringLiteral("В сети"));
    // A unit added by hand is used, is not used for registrations, and gets "<Все>" as its active
    // goods.
    EXPECT_EQ(registry("used"), QStringList{"1"});
    EXPECT_EQ(registry("usedForRegs"), QStringList{"0"});
    EXPECT_EQ(registry("activeGoods"), QStringList{"<Все>"});
    // Checked once: OK does not ask again for the address just checked.
    EXPECT_EQ(unit.requests().size(), 1);
    expectRowControlsEnabled(true);
    EXPECT_FALSE(grid->isBackgroundVisible());

    struct AddressCase {
        QString address;
        QString because;
    };
    // Each case pairs a typed address with text the refusal must contain; port 0 and port 70000
    // are refused because they fall outside 1..65535.
    const AddressCase refused[] = {
        {QString(), QStringLiteral("Введите адрес")},
        {QStringLiteral("весы"), QStringLiteral("не адрес IPv4")},
        {QStringLiteral("300.1.1.1:5001"), QStringLiteral("не адрес IPv4")},
        {QStringLiteral("127.1:5001"), QStringLiteral("не адрес IPv4")},
        {QStringLiteral("127.0.0.1:0"), QStringLiteral("Порт «0»")},
        {QStringLiteral("127.0.0.1:70000"), QStringLiteral("Порт «70000»")},
        {QStringLiteral("127.0.0.1:50:01"), QStringLiteral("больше одного двоеточия")},
        {QStringLiteral("255.255.255.255:5001"), QStringLiteral("не может принадлежать")},
        {QStringLiteral("0.0.0.0:5001"), QStringLiteral("не может принадлежать")},
        {QStringLiteral(" 127.0.0.001:%1 ").arg(unit.port()),
         QStringLiteral("уже есть в списке: «Линия 2»")},
    };
    withDialog<AddScalesDialog>("AddScalesButton", [&](AddScalesDialog* dialog) {
        // All cases run in one dialog, because each refused OK keeps it open.
        for (const AddressCase& item : refused) {
            SCOPED_TRACE(item.address.toStdString());
            type(dialog, "AddScalesAddressEdit", item.address);
            clickOk(dialog);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(said(dialog).contains(item.because)) << said(dialog).toStdString();
        }
        // A valid address followed by Esc adds nothing and makes no request.
        type(dialog, "AddScalesAddressEdit", untouched.connection());
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(registry("connection"), QStringList{unit.connection()});
    // No refused address caused a request; the single request is still the one from Check.
    EXPECT_EQ(unit.requests().size(), 1);
    EXPECT_TRUE(untouched.requests().isEmpty());
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

// A unit that does not answer is added only when the user says so, and then as offline.
TEST_F(ScalesSheetTest, AUnitThatDoesNotAnswerIsAddedOnlyWhenAsked)
{
    // A connection that the test expects no unit to answer.
    const QString dead = ScalesSimulator::deadConnection();
    startWith({});
    withDialog<AddScalesDialog>("AddScalesButton", [&](AddScalesDialog* dialog) {
        type(dialog, "AddScalesAddressEdit", dead);
        // The first OK checks the address, gets no answer and asks whether to add the unit anyway;
        // No keeps the dialog open and shows why.
        MessageBox::setNextAnswer(QMessageBox::No);
        clickOk(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(said(dialog).contains(QStringLiteral("не ответили")))
            << said(dialog).toStdString();
        // Yes adds the unit despite the missing answer.
        MessageBox::setNextAnswer(QMessageBox::Yes);
        clickOk(dialog);
    });
    // Exactly the two questions about the unit that did not answer were shown.
    ASSERT_EQ(MessageBox::shown().size(), 2);
    EXPECT_EQ(registry("connection"), QStringList{dead});
    // No name was typed, so the default name is used.
    EXPECT_EQ(registry("name"), QStringList{"Новые весы"});
    EXPECT_EQ(registry("isOnline"), QStringList{"Не в сети"});
    EXPECT_EQ(registry("scalesCode"), QStringList{""});
}

// F2 (or "Переименовать…") names the current unit; an empty name is refused, Esc keeps the
// old one.
TEST_F(ScalesSheetTest, F2RenamesTheCurrentUnit)
{
    // Two rows with the same name are allowed.
    startWith({"(1, 0, '127.0.0.1:5001', 'Новые весы', '')",
               "(1, 0, '127.0.0.1:5002', 'Новые весы', '')"});
    grid->selectRow(1);
    // F2 goes to the focused grid only when its window is active.
    m_window->activateWindow();
    grid->setFocus();
    bool opened = false;
    // Like withDialog, but the dialog is opened with F2 instead of a button.
    QTimer::singleShot(0, m_window.get(), [&] {
        auto* dialog = m_window->findChild<RenameScalesDialog*>();
        ASSERT_NE(dialog, nullptr);
        opened = true;
        // A name made only of spaces is refused as empty.
        type(dialog, "RenameScalesNameEdit", QStringLiteral("   "));
        clickOk(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("RenameScalesErrorLabel"))
                        ->text()
                        .contains(QStringLiteral("не может быть пустым")));
        // The spaces around the name are trimmed, so "Линия 2" is stored.
        type(dialog, "RenameScalesNameEdit", QStringLiteral(" Линия 2 "));
        clickOk(dialog);
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
    QTest::keyClick(grid, Qt::Key_F2);
    EXPECT_TRUE(opened);
    // Only the current row, row 1, was renamed.
    EXPECT_EQ(registry("name"), (QStringList{"Новые весы", "Линия 2"}));
    EXPECT_EQ(cell(1, ScalesList::NameColumn), QStringLiteral("Линия 2"));

    withDialog<RenameScalesDialog>("RenameScalesButton", [&](RenameScalesDialog* dialog) {
        type(dialog, "RenameScalesNameEdit", QStringLiteral("Линия 3"));
        // Esc throws away the typed name.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(registry("name"), (QStringList{"Новые весы", "Линия 2"}));
}

} // namespace
