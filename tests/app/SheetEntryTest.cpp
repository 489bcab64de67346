/*
 * Switches the main window's sheets through its "PageControl" tab widget and checks what entering
 * a sheet does: which report controls are enabled as the registry and the registrations change,
 * when a unit is asked for its status, and that typing into a date picker leaves the date alone.
 * Each test seeds the data file with seedSql before startWindow, then moves between sheets with
 * enter. A loopback ScalesSimulator stands in for a unit wherever an answer matters, and its
 * recorded requests show whether a status refresh ran.
 */
#include "MainFormFixture.h"
#include "ScalesSimulator.h"
#include "Typing.h"
#include "app/sheets/GridView.h"
#include "storage/TableList.h"

#include <QDateEdit>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

class SheetEntryTest : public MainFormFixture {
protected:
    // The index follows the page order: 0 "Весы", 1 "Отчеты", 2 "Товары", 3 "Операторы". Setting
    // the index that is already current emits no change in Qt, so the tests enter another sheet
    // first whenever they need to enter the same sheet again.
    void enter(int sheet)
    {
        find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(sheet);
    }
    bool enabled(const char* name) { return find<QWidget>(QString::fromLatin1(name))->isEnabled(); }
};

TEST_F(SheetEntryTest, ReportsSheetFollowsTheRegistryAndTheRegistrations)
{
    // No rows are seeded, so there is no unit in the registry and no registration; every report
    // control listed below is expected to be disabled.
    seedSql({});
    startWindow();
    enter(1);
    for (const char* name :
         {"DownloadReportButton", "ReportScalesSelectGrid", "ReportScalesStartDateEdit",
          "ReportScalesEndDateEdit", "ReportRegsSheetButtonsPanel", "ReportSaveToExcelButton",
          "ReportSaveToJsonButton"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }

    ScalesSimulator unit({"--code", "0"});
    // The unit is ticked for registrations and given an empty "isOnline", so the value written by
    // the refresh can be told apart from the seed.
    ASSERT_TRUE(m_window->connection().exec(
        QStringLiteral(
            "INSERT INTO scales (used, usedForRegs, connection, isOnline) VALUES (1, 1, '%1', '')")
            .arg(unit.connection())));
    ASSERT_TRUE(
        m_window->connection().exec(QStringLiteral("INSERT INTO reportTable (regId) VALUES (1)")));
    // Refreshing the grid's model lets the window see the unit inserted behind its back. The cast
    // assumes that the "ScalesGrid" model is a TableList.
    static_cast<TableList*>(find<GridView>(QStringLiteral("ScalesGrid"))->model())->refresh();
    // A sub-page other than the registrations list is chosen on purpose, so that the later checks
    // show that entering the sheet resets it to page 0.
    find<QTabWidget>(QStringLiteral("ReportPageControl"))->setCurrentIndex(2);
    // Leaving for the operators sheet and coming back makes index 1 an actual change again, so the
    // entry handling runs.
    enter(3);
    enter(1);
    for (const char* name :
         {"DownloadReportButton", "ReportScalesSelectGrid", "ReportScalesStartDateEdit",
          "ReportScalesEndDateEdit", "ReportRegsSheetButtonsPanel", "ReportSaveToExcelButton",
          "ReportSaveToJsonButton"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    EXPECT_EQ(find<QTabWidget>(QStringLiteral("ReportPageControl"))->currentIndex(), 0);
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("ReportGotoRegsButton"))->isChecked());
    // The status refresh ran on entering: the unit answered.
    EXPECT_EQ(unit.requests().size(), 1);
    QSqlQuery query(m_window->connection().database());
    query.exec(QStringLiteral("SELECT isOnline, scalesCode FROM scales"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("В сети"));
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("-"));
}

// An office computer with no unit of its own still loads the period from the archive; the
// download from units stays out of reach.
TEST_F(SheetEntryTest, TheArchiveIsReachableWithoutUnits)
{
    seedSql({});
    // The registry is empty, so the archive must be reachable without any unit.
    startWindow();
    enter(1);
    auto* archiveRadio = find<QRadioButton>(QStringLiteral("ReportSourceArchiveRadio"));
    EXPECT_TRUE(archiveRadio->isEnabled());
    archiveRadio->click();
    for (const char* name : {"DownloadReportButton", "ReportScalesStartDateEdit",
                             "ReportScalesEndDateEdit", "ReportArchiveButton"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    EXPECT_EQ(find<QToolButton>(QStringLiteral("DownloadReportButton"))->text(),
              QStringLiteral("Загрузить из архива"));
    // The unit grid stays disabled, because the archive does not take its data from units.
    EXPECT_FALSE(enabled("ReportScalesSelectGrid"));
    // Entering again keeps the archive's controls while it is the source.
    enter(3);
    enter(1);
    EXPECT_TRUE(enabled("DownloadReportButton"));

    // Going back to units as the source, with no unit registered, disables the download and the
    // period again.
    find<QRadioButton>(QStringLiteral("ReportSourceScalesRadio"))->click();
    for (const char* name : {"DownloadReportButton", "ReportScalesSelectGrid",
                             "ReportScalesStartDateEdit", "ReportScalesEndDateEdit"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
}

TEST_F(SheetEntryTest, ScalesSheetEntryTestsEveryUnitAndOperatorsEntryDoesNot)
{
    ScalesSimulator unit({"--code", "41"});
    // The unit is used, but not for registrations ("usedForRegs" is 0), and entering "Весы" still
    // asks it for its status.
    seedSql(
        {QStringLiteral("INSERT INTO scales (used, usedForRegs, connection) VALUES (1, 0, '%1')")
             .arg(unit.connection())});
    startWindow();
    // A non-empty registry makes the window open on the goods sheet, not on "Весы".
    EXPECT_EQ(currentSheetName(), QStringLiteral("GoodsSheet"));
    enter(3);
    // Entering the operators sheet sends the unit nothing.
    EXPECT_TRUE(unit.requests().isEmpty());
    enter(0);
    EXPECT_EQ(unit.requests().size(), 1);
    EXPECT_TRUE(enabled("SaveToScalesButton"));
    EXPECT_TRUE(enabled("ScalesGrid"));
}

TEST_F(SheetEntryTest, TypingIntoADatePickerChangesNothing)
{
    seedSql({QStringLiteral(
        "INSERT INTO scales (used, usedForRegs, connection) VALUES (1, 0, '127.0.0.1:1')")});
    startWindow();
    enter(1);
    auto* start = find<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"));
    const QDate before = start->date();
    EXPECT_EQ(before, QDate::currentDate());
    start->setFocus();
    typeText(start, QStringLiteral("01012020"));
    // If the arrows moved the date, one Up and two Downs would leave it one step before today; the
    // date still matching `before` shows that the arrows were ignored too.
    QTest::keyClick(start, Qt::Key_Up);
    QTest::keyClick(start, Qt::Key_Down);
    QTest::keyClick(start, Qt::Key_Down);
    EXPECT_EQ(start->date(), before);
}

} // namespace
