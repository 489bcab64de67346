#include "MainFormFixture.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDateEdit>
#include <QScreen>
#include <QTabWidget>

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
            << name << " popup " << popup->frameGeometry().x() << "," << popup->frameGeometry().y() << " "
            << popup->frameGeometry().width() << "x" << popup->frameGeometry().height() << " screen "
            << screen.width() << "x" << screen.height();
        popup->hide();
    }
}

} // namespace
