/*
 * Tests the "Сбор данных" window against the collection choice stored in the database and the
 * collector's state in the archive file. SetUp seeds three offline units, A1, B2 and C3. Some
 * tests also seed collectionSettings and collectionUnits rows, or write state rows with addState,
 * before startWindow. withDialog opens the window from the Весы sheet and runs the checks while it
 * is open. stored() reads the saved choice back as text rows, so one list comparison covers the
 * settings row and the chosen codes together.
 */
#include "app/CollectionDialog.h"
#include "LocalZone.h"
#include "MainFormFixture.h"
#include "TempDatabase.h"
#include "app/CollectionUnitsTable.h"
#include "archive/ArchiveFile.h"
#include "collection/CollectionState.h"
#include "scales/ScalesList.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// Three units in the registry; the "Сбор данных" window opened from the Весы sheet. Run in
// a zone with daylight saving, as the times shown are the computer's local ones.
class CollectionDialogTest : public MainFormFixture {
protected:
    void SetUp() override
    {
        // The tests rely on the table listing the units in this order: ticking rows 0 and 2 must
        // store A1 and C3, and row 1 is B2.
        seedSql({QStringLiteral(
            "INSERT INTO scales (used, usedForRegs, connection, name, scalesCode, isOnline) "
            "VALUES (0, 0, '127.0.0.1:1', 'Линия 1', 'A1', 'Не в сети'), "
            "(0, 0, '127.0.0.1:2', 'Линия 2', 'B2', 'Не в сети'), "
            "(0, 0, '127.0.0.1:3', 'Линия 3', 'C3', 'Не в сети')")});
    }

    // Opens the window from the sheet's button and hands it to `act`, which must close it.
    void withDialog(const std::function<void(CollectionDialog*)>& act)
    {
        // The Весы sheet is made current first, so CollectionButton is on the page being shown
        // before it is clicked.
        find<QTabWidget>(QStringLiteral("PageControl"))
            ->setCurrentWidget(find<QWidget>(QStringLiteral("ScalesSheet")));
        bool shown = false;
        // The zero-delay timer is queued before the click, so it fires inside the window's own
        // event loop while the window is open; `shown` is captured by reference and read only
        // after click() returns.
        QTimer::singleShot(0, m_window.get(), [this, act, &shown] {
            auto* dialog =
                m_window->findChild<CollectionDialog*>(QStringLiteral("CollectionDialog"));
            // A failed ASSERT leaves only this lambda, so `shown` stays false and the EXPECT after
            // the click reports it too.
            ASSERT_NE(dialog, nullptr);
            shown = true;
            act(dialog);
            // A window that `act` left open is rejected here, so the click can return and the
            // remaining checks still run.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the window stayed open";
                dialog->reject();
            }
        });
        find<QToolButton>(QStringLiteral("CollectionButton"))->click();
        EXPECT_TRUE(shown);
    }

    // Finds a child of the window by object name; a missing child is recorded as a failure naming
    // it, and the null pointer is still returned.
    template <typename T> static T* part(QDialog* dialog, const char* name)
    {
        T* child = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    static CollectionUnitsTable* units(QDialog* dialog)
    {
        return part<CollectionUnitsTable>(dialog, "CollectionUnitsTable");
    }

    static void tick(QDialog* dialog, int row)
    {
        // Ticks the check box in the name column of the given row; row numbers follow the registry
        // order seeded in SetUp.
        units(dialog)->item(row, CollectionUnitsTable::NameColumn)->setCheckState(Qt::Checked);
    }

    QStringList rows(const QString& sql) const { return QueryRows(m_window->connection(), sql); }

    // The choice as stored: the settings row, then the chosen codes.
    QStringList stored() const
    {
        // Settings columns come first, then codes sorted by scalesCode, so the list is the same
        // whatever order the codes were ticked in; no saved choice gives an empty list.
        return rows(QStringLiteral("SELECT enabled, intervalMinutes, overlapSeconds, firstDays, "
                                   "staleMinutes FROM collectionSettings")) +
               rows(QStringLiteral("SELECT scalesCode FROM collectionUnits ORDER BY scalesCode"));
    }

    // A row of the collector's state in the archive file, written as the collector writes it:
    // 7 registrations today.
    void addState(const QString& code, const QString& name, const QDateTime& lastSuccess,
                  const QString& lastError)
    {
        QString error;
        // Ensure makes sure the archive file exists in the data folder before the state row is
        // saved into it.
        ASSERT_TRUE(ArchiveFile::Ensure(m_home.dataFolder(), &error)) << error.toStdString();
        UnitState state;
        state.scalesCode = code;
        state.name = name;
        state.connection = QStringLiteral("127.0.0.1:2");
        // Each unit is given an attempt one minute ago, so only lastSuccess and lastError differ
        // between the units.
        state.lastAttempt = QDateTime::currentDateTimeUtc().addSecs(-60);
        state.lastSuccess = lastSuccess;
        state.receivedToday = 7;
        state.lastError = lastError;
        ASSERT_TRUE(CollectionState::Save(m_home.dataFolder(), {state}, &error))
            << error.toStdString();
    }

    // Held for the whole test, so the window and every check see the same zone.
    LocalZone m_zone{"Europe/Berlin"};
};

TEST_F(CollectionDialogTest, TheChoiceSavedIsStoredExactlyAndShownAgain)
{
    startWindow();
    withDialog([](CollectionDialog* dialog) {
        EXPECT_EQ(units(dialog)->rowCount(), 3);
        EXPECT_TRUE(units(dialog)->chosenCodes().isEmpty());
        tick(dialog, 0);
        tick(dialog, 2);
        part<QSpinBox>(dialog, "CollectionIntervalSpin")->setValue(3);
        part<QSpinBox>(dialog, "CollectionOverlapSpin")->setValue(2);
        part<QCheckBox>(dialog, "CollectionEnabledCheck")->setChecked(true);
        part<QPushButton>(dialog, "CollectionSaveButton")->click();
    });
    // Rows 0 and 2 were ticked, the interval was set to 3 and the overlap to 2, and the window was
    // enabled, so the row is 1|3|2 followed by firstDays 31 and staleMinutes 60; the window never
    // set those two.
    EXPECT_EQ(stored(), (QStringList{"1|3|2|31|60", "A1", "C3"}));

    restartWindow();
    withDialog([](CollectionDialog* dialog) {
        EXPECT_EQ(units(dialog)->chosenCodes(), (QSet<QString>{"A1", "C3"}));
        EXPECT_EQ(part<QSpinBox>(dialog, "CollectionIntervalSpin")->value(), 3);
        EXPECT_EQ(part<QSpinBox>(dialog, "CollectionOverlapSpin")->value(), 2);
        EXPECT_TRUE(part<QCheckBox>(dialog, "CollectionEnabledCheck")->isChecked());
        EXPECT_TRUE(part<QLabel>(dialog, "CollectionNoteLabel")
                        ->text()
                        .contains(QStringLiteral("kvarnel-collector")));
        // Only reading was checked here, so the window is closed without saving.
        dialog->reject();
    });
}

TEST_F(CollectionDialogTest, EscSavesNothing)
{
    startWindow();
    withDialog([](CollectionDialog* dialog) {
        tick(dialog, 1);
        part<QSpinBox>(dialog, "CollectionIntervalSpin")->setValue(7);
        // Esc is sent to the units table; withDialog then reports a failure if the window did not
        // close.
        QTest::keyClick(units(dialog), Qt::Key_Escape);
    });
    EXPECT_EQ(stored(), QStringList());
}

TEST_F(CollectionDialogTest, AStaleUnitIsRedInTheWindowAndNamedAtStartUp)
{
    // A single "now" dates the seeded chosenMs and both state rows, so the elapsed times shown are
    // whole hours.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Линия 3 was chosen two hours ago and no collector has tried it since.
    seedSql({QStringLiteral("INSERT INTO collectionSettings (enabled, intervalMinutes, "
                            "overlapSeconds, firstDays, staleMinutes) VALUES (1, 10, 300, 31, 60)"),
             QStringLiteral("INSERT INTO collectionUnits (scalesCode, chosenMs) VALUES ('A1', "
                            "NULL), ('B2', NULL), ('C3', %1)")
                 .arg(now.addSecs(-2 * 3600).toMSecsSinceEpoch())});
    // A1 last succeeded 5 minutes ago, within staleMinutes 60, so the status line must not name
    // it.
    addState(QStringLiteral("A1"), QStringLiteral("Линия 1"), now.addSecs(-5 * 60), QString());
    // B2 last succeeded 5 h 1 min ago, so the status line must report 5 ч.
    addState(QStringLiteral("B2"), QStringLiteral("Линия 2"), now.addSecs(-5 * 3600 - 60),
             QStringLiteral("нет ответа за 4 с"));
    // C3 has no state row, so only its chosenMs of two hours ago can date it.
    startWindow();

    const QString line = find<QStatusBar>(QStringLiteral("StatusLine"))->currentMessage();
    EXPECT_TRUE(line.contains(QStringLiteral("Весы «Линия 2» не опрашивались 5 ч")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("нет ответа за 4 с"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("Линия 1"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("Весы «Линия 3» выбраны для сбора 2 ч назад")))
        << line.toStdString();

    withDialog([](CollectionDialog* dialog) {
        CollectionUnitsTable* table = units(dialog);
        // Row 0 is A1, the fresh unit, and row 1 is B2, the stale one.
        const QTableWidgetItem* fresh = table->item(0, CollectionUnitsTable::NameColumn);
        const QTableWidgetItem* stale = table->item(1, CollectionUnitsTable::NameColumn);
        EXPECT_NE(fresh->foreground().color(), QColor(Qt::red));
        EXPECT_EQ(stale->foreground().color(), QColor(Qt::red));
        EXPECT_TRUE(stale->toolTip().contains(QStringLiteral("не опрашивались 5 ч")))
            << stale->toolTip().toStdString();
        EXPECT_EQ(table->item(1, CollectionUnitsTable::LastErrorColumn)->text(),
                  QStringLiteral("нет ответа за 4 с"));
        EXPECT_EQ(table->item(1, CollectionUnitsTable::TodayColumn)->text(), QStringLiteral("7"));
        dialog->reject();
    });
}

TEST_F(CollectionDialogTest, NoStartUpWordWhenCollectionIsOff)
{
    // The collection is switched off (enabled 0), so B2, unpolled for two days, must not be
    // reported at start-up.
    seedSql({QStringLiteral("INSERT INTO collectionSettings (enabled, intervalMinutes, "
                            "overlapSeconds, firstDays, staleMinutes) VALUES (0, 10, 300, 31, 60)"),
             QStringLiteral("INSERT INTO collectionUnits (scalesCode) VALUES ('B2')")});
    addState(QStringLiteral("B2"), QStringLiteral("Линия 2"),
             QDateTime::currentDateTimeUtc().addDays(-2), QStringLiteral("нет ответа за 4 с"));
    startWindow();
    EXPECT_FALSE(find<QStatusBar>(QStringLiteral("StatusLine"))
                     ->currentMessage()
                     .contains(QStringLiteral("не опрашивались")));
}

TEST_F(CollectionDialogTest, TheRegistryAndItsGridsKeepTheirColumns)
{
    startWindow();
    withDialog([](CollectionDialog* dialog) {
        tick(dialog, 1);
        part<QPushButton>(dialog, "CollectionSaveButton")->click();
    });
    EXPECT_EQ(
        rows(QStringLiteral("SELECT group_concat(name, ',') FROM pragma_table_info('scales')")),
        QStringList{"id,used,usedForRegs,connection,name,lastDate,scalesCode,activeGoods,"
                    "lastRegsDate,regsStatus,isOnline"});
    // Both grids show the registry's model: its columns are the registry's own.
    EXPECT_EQ(find<QTableView>(QStringLiteral("ScalesGrid"))->model()->columnCount(),
              ScalesList::ActiveGoodsColumn + 1);
}

} // namespace
