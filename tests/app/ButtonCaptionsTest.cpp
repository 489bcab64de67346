// No tool button's caption is cut when the window has its smallest size.
#include "MainFormFixture.h"

#include <QApplication>
#include <QTabWidget>
#include <QToolButton>

using ButtonCaptions = MainFormFixture;

TEST_F(ButtonCaptions, EveryCaptionFitsAtTheSmallestWindowSize)
{
    // Registered units and catalogue rows, so every sheet shows its full set of buttons.
    seedSql({QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name) "
                            "VALUES (1, 1, '127.0.0.1:1', 'Новые весы')")});
    TMainForm& window = startWindow();
    window.resize(window.minimumSize());
    auto* pages = find<QTabWidget>(QStringLiteral("PageControl"));
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QApplication::processEvents();
        for (const QToolButton* button : pages->widget(page)->findChildren<QToolButton*>()) {
            if (!button->isVisibleTo(&window) || button->text().isEmpty()) {
                continue;
            }
            EXPECT_GE(button->width(), button->sizeHint().width())
                << pages->tabText(page).toStdString() << ": " << button->text().toStdString()
                << " is " << button->width() << " wide";
        }
    }
    EXPECT_EQ(window.size(), window.minimumSize());
}
