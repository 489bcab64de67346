#include "MainFormFixture.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDateEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

namespace {

using DatePickerTest = MainFormFixture;

// The calendar of a period picker opens inside the screen that shows the window, wherever it
// would be put.
TEST_F(DatePickerTest, TheCalendarStaysOnTheWindowsScreen)
{
    seedSql({QStringLiteral("INSERT INTO scales (connection, name) VALUES ('127.0.0.1:1', 'x')")});
    TMainForm& window = startWindow();
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    const QRect screen = window.screen()->availableGeometry();
    // The window in the lower right corner: the pickers are near the screen's edges.
    window.move(screen.right() - window.frameGeometry().width() + 1,
                screen.bottom() - window.frameGeometry().height() + 1);
    QCoreApplication::processEvents();
    for (const char* name : {"ReportScalesStartDateEdit", "ReportScalesEndDateEdit"}) {
        auto* picker = find<QDateEdit>(QString::fromLatin1(name));
        picker->setEnabled(true);
        // Shown where the picker would put it by the screen's lower right corner.
        QWidget* popup = picker->calendarWidget()->window();
        popup->move(screen.right() - 20, screen.bottom() - 20);
        popup->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen.contains(popup->frameGeometry()))
            << name << " popup " << popup->frameGeometry().x() << "," << popup->frameGeometry().y()
            << " " << popup->frameGeometry().width() << "x" << popup->frameGeometry().height()
            << " screen " << screen.width() << "x" << screen.height();
        popup->hide();
    }
}

// The calendar opens whole (its every column and row inside the popup, the popup inside the
// screen) and takes the keys: an arrow moves the day, Enter picks it into the field.
TEST_F(DatePickerTest, TheCalendarOpensWholeAndTakesTheKeys)
{
    seedSql({QStringLiteral("INSERT INTO scales (connection, name) VALUES ('127.0.0.1:1', 'x')")});
    TMainForm& window = startWindow();
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const QRect screen = window.screen()->availableGeometry();
    for (const char* name : {"ReportScalesStartDateEdit", "ReportScalesEndDateEdit"}) {
        auto* picker = find<QDateEdit>(QString::fromLatin1(name));
        picker->setEnabled(true);
        picker->setDate(QDate(2026, 3, 11));
        // The picker's arrow, at its right end.
        QTest::mouseClick(picker, Qt::LeftButton, {},
                          QPoint(picker->width() - 4, picker->height() / 2));
        QCoreApplication::processEvents();
        QCalendarWidget* calendar = picker->calendarWidget();
        QWidget* popup = calendar->window();
        ASSERT_TRUE(popup->isVisible()) << name;
        const QSize hint = calendar->sizeHint();
        EXPECT_GE(popup->width(), hint.width()) << name;
        EXPECT_GE(popup->height(), hint.height()) << name;
        EXPECT_GE(calendar->width(), hint.width()) << name;
        EXPECT_GE(calendar->height(), hint.height()) << name;
        EXPECT_TRUE(screen.contains(popup->frameGeometry())) << name;
        // With a popup open the keys go to its focused child, or else to the popup itself.
        const auto keysTo = [popup] { return popup->focusWidget() ? popup->focusWidget() : popup; };
        QTest::keyClick(keysTo(), Qt::Key_Right);
        QTest::keyClick(keysTo(), Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_FALSE(popup->isVisible()) << name;
        EXPECT_EQ(picker->date(), QDate(2026, 3, 12)) << name;
    }
}

} // namespace
