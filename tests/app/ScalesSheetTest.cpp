#include "app/sheets/ScalesSheet.h"
#include "MainFormFixture.h"
#include "ScalesSimulator.h"
#include "app/MessageBox.h"
#include "app/sheets/GridView.h"
#include "app/sheets/OnlineIconDelegate.h"
#include "scales/ScalesList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>

namespace {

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
        seedSql(statements);
        startWindow();
        grid = find<GridView>(QStringLiteral("ScalesGrid"));
    }

    bool enabled(const char* name) { return find<QWidget>(QString::fromLatin1(name))->isEnabled(); }

    QColor iconColour(int row)
    {
        const QImage image = grid->viewport()->grab().toImage();
        const QRect cell = grid->visualRect(grid->model()->index(row, ScalesList::IsOnlineColumn));
        return image.pixelColor(OnlineIconDelegate::iconPosition(cell) + QPoint(7, 7));
    }

    GridView* grid = nullptr;
};

TEST_F(ScalesSheetTest, GridColumnsAndOnlineIcons)
{
    startWith({"(1, 0, '127.0.0.1:1', 'Весы 1', '')", "(0, 0, '127.0.0.1:1', 'Весы 2', '')",
               "(0, 0, '127.0.0.1:1', 'Весы 3', '')"});
    // Entering the sheet tests the units; then the states under test are put in place.
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(0);
    ASSERT_TRUE(m_window->connection().exec(QStringLiteral(
        "UPDATE scales SET isOnline=CASE id WHEN 1 THEN 'В сети' WHEN 2 THEN 'Не в сети' END")));
    static_cast<ScalesList*>(grid->model())->refresh();
    QStringList titles;
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        if (!grid->isColumnHidden(column)) {
            titles << grid->model()->headerData(column, Qt::Horizontal).toString();
        }
    }
    EXPECT_EQ(titles, (QStringList{" Выбр.", "В сети", "Наименование", "Код весов", "Соединение",
                                   "Дата последней загрузки"}));
    EXPECT_EQ(grid->columnWidth(ScalesList::UsedColumn), 40);
    EXPECT_EQ(grid->columnWidth(ScalesList::IsOnlineColumn), 40);
    EXPECT_FALSE(grid->isBackgroundVisible());
    // Green for exactly "В сети"; the offline icon for anything else, empty included.
    const QColor online = iconColour(0);
    EXPECT_GT(online.green(), online.red());
    for (int row : {1, 2}) {
        const QColor offline = iconColour(row);
        EXPECT_GT(offline.red(), offline.green()) << row;
    }
    EXPECT_EQ(grid->model()->index(0, ScalesList::IsOnlineColumn).data(Qt::DisplayRole).toString(),
              QStringLiteral("В сети"));
    EXPECT_EQ(grid->model()->index(0, ScalesList::UsedColumn).data(Qt::CheckStateRole).toInt(),
              Qt::Checked);
    EXPECT_EQ(grid->model()->index(1, ScalesList::UsedColumn).data(Qt::CheckStateRole).toInt(),
              Qt::Unchecked);
}

TEST_F(ScalesSheetTest, ClickedCheckBoxIsWrittenAtOnce)
{
    startWith({"(0, 0, '127.0.0.1:5001', 'Весы 1', '')", "(2, 0, '127.0.0.1:5002', 'Весы 2', '')"});
    for (int row : {0, 1}) {
        const QModelIndex index = grid->model()->index(row, ScalesList::UsedColumn);
        QStyleOptionViewItem option;
        option.initFrom(grid);
        option.rect = grid->visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box =
            grid->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, grid);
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
    grid->selectRow(0);
    grid->selectionModel()->select(grid->model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    find<QToolButton>(QStringLiteral("DeleteScalesButton"))->click();
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Удалить выбранные 2 весы?"));
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Удаление весов из списка"));
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_TRUE(enabled("ScalesGrid"));

    grid->clearSelection();
    MessageBox::setNextAnswer(QMessageBox::No);
    find<QToolButton>(QStringLiteral("DeleteScalesButton"))->click();
    EXPECT_EQ(
        MessageBox::last().text,
        QStringLiteral("Удалить весы?\r\n\r\nПодключение: 127.0.0.1:5002\r\nНаименование: Весы 2"));
    EXPECT_EQ(grid->model()->rowCount(), 1);

    MessageBox::setNextAnswer(QMessageBox::Yes);
    find<QToolButton>(QStringLiteral("DeleteScalesButton"))->click();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    for (const char* name :
         {"ScalesGrid", "DeleteScalesButton", "RefreshScalesButton", "SaveToScalesButton"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
    EXPECT_TRUE(enabled("SearchScalesButton"));
    EXPECT_TRUE(grid->isBackgroundVisible());
}

TEST_F(ScalesSheetTest, EmptyRegistryAtStart)
{
    startWith({});
    EXPECT_EQ(currentSheetName(), QStringLiteral("ScalesSheet"));
    EXPECT_TRUE(grid->isBackgroundVisible());
    for (const char* name :
         {"ScalesGrid", "DeleteScalesButton", "RefreshScalesButton", "SaveToScalesButton"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
}

TEST_F(ScalesSheetTest, RefreshMarksUnitsKeepsTheRowAndLocksThePagesMeanwhile)
{
    ScalesSimulator online({"--code", "0"});
    ScalesSimulator hanging({"--fault", "hang"});
    startWith({QStringLiteral("(1, 0, '%1', 'Весы 1', '')").arg(online.connection()),
               QStringLiteral("(1, 0, '%1', 'Весы 2', '')").arg(hanging.connection())});
    grid->setCurrentRowNumber(1);
    auto* pageControl = find<QWidget>(QStringLiteral("PageControl"));
    auto* label = find<QLabel>(QStringLiteral("OperationLabel"));
    bool lockedMeanwhile = false;
    QString labelMeanwhile;
    bool animationMeanwhile = false;
    QTimer::singleShot(500, [&] {
        lockedMeanwhile = !pageControl->isEnabled();
        labelMeanwhile = label->isHidden() ? QString() : label->text();
        animationMeanwhile = !find<QWidget>(QStringLiteral("Animation"))->isHidden();
    });
    find<QToolButton>(QStringLiteral("RefreshScalesButton"))->click();

    EXPECT_TRUE(lockedMeanwhile);
    // The healthy unit has answered, the hanging one not yet.
    EXPECT_EQ(labelMeanwhile, QStringLiteral("Проверка связи: 1 из 2"));
    EXPECT_TRUE(animationMeanwhile);
    EXPECT_TRUE(pageControl->isEnabled());
    EXPECT_TRUE(label->isHidden());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("Animation"))->isHidden());
    EXPECT_EQ(grid->currentRowNumber(), 1);
    const auto cell = [&](int row, int column) {
        return grid->model()->index(row, column).data().toString();
    };
    EXPECT_EQ(cell(0, ScalesList::IsOnlineColumn), QStringLiteral("В сети"));
    EXPECT_EQ(cell(0, ScalesList::ScalesCodeColumn), QStringLiteral("-"));
    EXPECT_EQ(cell(1, ScalesList::IsOnlineColumn), QStringLiteral("Не в сети"));
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

TEST_F(ScalesSheetTest, RefreshMarksRedirectingUnitsOfflineWithoutAskingElsewhere)
{
    ScalesSimulator elsewhere({"--code", "17"});
    const QString target = elsewhere.url(QString()).toString();
    ScalesSimulator found({"--fault", "redirect", "--redirect-to", target});
    ScalesSimulator temporary({"--fault", "redirect307", "--redirect-to", target});
    startWith({QStringLiteral("(1, 0, '%1', 'Весы 1', 'В сети')").arg(found.connection()),
               QStringLiteral("(1, 0, '%1', 'Весы 2', 'В сети')").arg(temporary.connection())});
    find<QToolButton>(QStringLiteral("RefreshScalesButton"))->click();

    for (int row : {0, 1}) {
        EXPECT_EQ(grid->model()->index(row, ScalesList::IsOnlineColumn).data().toString(),
                  QStringLiteral("Не в сети"))
            << row;
        EXPECT_NE(grid->model()->index(row, ScalesList::ScalesCodeColumn).data().toString(),
                  QStringLiteral("17"))
            << row;
    }
    for (const ScalesSimulator* redirecting : {&found, &temporary}) {
        ASSERT_FALSE(redirecting->requests().isEmpty());
        for (const QJsonObject& request : redirecting->requests()) {
            EXPECT_EQ(request[QStringLiteral("path")].toString(),
                      QStringLiteral("/get_deviceStatus"));
        }
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

TEST_F(ScalesSheetTest, SearchLocksTheSheetShowsTheScanAndAddsTheUnit)
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const quint16 port = probe.localPort();
    probe.close();
    ScalesSimulator unit({"--udp-port", QString::number(port), "--code", "0"});
    startWith({"(1, 1, '127.0.0.1:1', 'Старые весы', 'В сети')"});
    auto* sheet = m_window->findChild<ScalesSheet*>(QStringLiteral("ScalesSheet"));
    SearchSettings settings;
    settings.interfaces = [] { return USock::InterfaceList{{"127.0.0.1"}, {"255.0.0.0"}}; };
    settings.port = port;
    settings.answerWindowMs = 300;
    sheet->setSearchSettings(settings);

    QString labelMeanwhile;
    bool lockedMeanwhile = false;
    bool saveHiddenMeanwhile = false;
    QTimer::singleShot(150, [&] {
        labelMeanwhile = find<QLabel>(QStringLiteral("OperationLabel"))->text();
        lockedMeanwhile = !find<QWidget>(QStringLiteral("PageControl"))->isEnabled();
        saveHiddenMeanwhile = find<QWidget>(QStringLiteral("SaveToScalesButton"))->isHidden();
    });
    find<QToolButton>(QStringLiteral("SearchScalesButton"))->click();

    EXPECT_EQ(labelMeanwhile, QStringLiteral("   Сканирование подсети 127.255.255.255"));
    EXPECT_TRUE(lockedMeanwhile);
    EXPECT_TRUE(saveHiddenMeanwhile);
    ASSERT_EQ(grid->model()->rowCount(), 2);
    const auto cell = [&](int row, int column) {
        return grid->model()->index(row, column).data().toString();
    };
    EXPECT_EQ(cell(0, ScalesList::IsOnlineColumn), QStringLiteral("Не в сети"));
    EXPECT_EQ(cell(1, ScalesList::ConnectionColumn), unit.connection());
    EXPECT_EQ(cell(1, ScalesList::ScalesCodeColumn), QStringLiteral("-"));
    EXPECT_EQ(cell(1, ScalesList::NameColumn), QStringLiteral("Новые весы"));
    for (const char* name : {"ScalesGrid", "DeleteScalesButton", "RefreshScalesButton",
                             "SaveToScalesButton", "SearchScalesButton", "PageControl"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    EXPECT_FALSE(find<QWidget>(QStringLiteral("SaveToScalesButton"))->isHidden());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("OperationLabel"))->isHidden());
    EXPECT_FALSE(grid->isBackgroundVisible());
}

TEST_F(ScalesSheetTest, RefreshOfAnEmptyRegistrySendsNothing)
{
    startWith({});
    auto* sheet = m_window->findChild<ScalesSheet*>(QStringLiteral("ScalesSheet"));
    sheet->RefreshScalesStatus(grid);
    EXPECT_TRUE(find<QLabel>(QStringLiteral("OperationLabel"))->isHidden());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("PageControl"))->isEnabled());
}

} // namespace

namespace {

TEST_F(ScalesSheetTest, AStatusThatCannotBeWrittenIsReported)
{
    ScalesSimulator simulator({"--code", "5"});
    startWith({QStringLiteral("(1, 0, '%1', 'Весы 1', '')").arg(simulator.connection())});
    ASSERT_TRUE(m_window->connection().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF isOnline ON scales "
                       "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END")));
    MessageBox::reset();
    find<QToolButton>(QStringLiteral("RefreshScalesButton"))->click();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Ошибка базы данных"));
    EXPECT_TRUE(MessageBox::last().text.startsWith(
        QStringLiteral("Не удалось записать в базу данных итог обмена с весами \"Весы 1\" (%1).")
            .arg(simulator.connection())))
        << MessageBox::last().text.toStdString();
}

} // namespace

namespace {

// Esc stops a search; nothing it found is added. Closing the window during a search ends it
// at once instead of leaving it running behind a closed window.
TEST_F(ScalesSheetTest, ASearchStopsOnEscAndWhenTheWindowCloses)
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const quint16 port = probe.localPort();
    probe.close();
    ScalesSimulator unit({"--udp-port", QString::number(port), "--code", "0"});
    startWith({"(1, 1, '127.0.0.1:1', 'Старые весы', 'В сети')"});
    auto* sheet = m_window->findChild<ScalesSheet*>(QStringLiteral("ScalesSheet"));
    SearchSettings settings;
    settings.interfaces = [] { return USock::InterfaceList{{"127.0.0.1"}, {"255.0.0.0"}}; };
    settings.port = port;
    settings.answerWindowMs = 2000; // three runs: six seconds unless stopped
    sheet->setSearchSettings(settings);
    m_window->activateWindow();

    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(300, m_window.get(),
                       [this] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
    find<QToolButton>(QStringLiteral("SearchScalesButton"))->click();
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("PageControl"))->isEnabled());

    clock.restart();
    QTimer::singleShot(300, m_window.get(), [this] { m_window->close(); });
    find<QToolButton>(QStringLiteral("SearchScalesButton"))->click();
    QCoreApplication::processEvents();
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_FALSE(m_window->isVisible());
}

// The label that counts the units stays readable while the pages are locked.
TEST_F(ScalesSheetTest, TheOperationLabelKeepsItsColoursWhileLocked)
{
    startWith({});
    auto* label = find<QLabel>(QStringLiteral("OperationLabel"));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Window}) {
        EXPECT_EQ(label->palette().color(QPalette::Disabled, role),
                  label->palette().color(QPalette::Active, role));
    }
}

} // namespace
