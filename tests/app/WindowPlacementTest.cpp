// Where the main window opens: a share of the screen first, then where the user left it.
#include "app/WindowPlacement.h"
#include "MainFormFixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace {

// The smallest size a window may have; on the 1024 x 600 screen it is centred at ((1024 - 1008) /
// 2, (600 - 581) / 2) = (8, 9), the half pixel dropped.
const QSize kMinimum(1008, 581);

// One row of the table below: the place remembered from the last run, the screens there are now
// and the place the window must open at.
struct PlaceCase {
    const char* name;
    QRect remembered; // invalid: the first start
    QList<QRect> screens;
    QRect expected;
};

} // namespace

TEST(WindowPlacement, OpensOnAScreenThatIsThere)
{
    const QRect wide(0, 0, 1920, 1040);
    const QRect small(0, 0, 1024, 600);
    const QRect right(1920, 0, 1280, 1024);
    // On the wide screen, 80 % of 1920 x 1040 is 1536 x 832, centred at (192, 104); a place
    // reaching to x 2200 and y 1300 is moved back to (1920 - 1200, 1040 - 700) = (720, 340) with
    // its size kept.
    const QList<PlaceCase> cases = {
        {"first start, 80 % centred", QRect(), {wide}, QRect(192, 104, 1536, 832)},
        {"first start on a small screen: the smallest size",
         QRect(),
         {small},
         QRect(8, 9, 1008, 581)},
        {"remembered on the screen", QRect(100, 50, 1200, 700), {wide}, QRect(100, 50, 1200, 700)},
        {"remembered on the second screen",
         QRect(2000, 10, 1100, 700),
         {wide, right},
         QRect(2000, 10, 1100, 700)},
        {"the second screen is gone",
         QRect(2000, 10, 1100, 700),
         {wide},
         QRect(192, 104, 1536, 832)},
        {"caption above every screen",
         QRect(100, -400, 1200, 700),
         {wide},
         QRect(192, 104, 1536, 832)},
        {"hanging over the edge: moved on",
         QRect(1000, 600, 1200, 700),
         {wide},
         QRect(720, 340, 1200, 700)},
        {"larger than the screen now: shrunk to it",
         QRect(0, 0, 1900, 1200),
         {small},
         QRect(0, 0, 1024, 600)},
    };
    for (const PlaceCase& c : cases) {
        // Each case passes its first screen beside the whole list, and streams its name so that a
        // failing row says which one it is.
        EXPECT_EQ(
            WindowPlacement::restoredPlace(c.remembered, c.screens, c.screens.first(), kMinimum),
            c.expected)
            << c.name;
    }
}

// Runs on a 1920 x 1080 screen (the test's environment sets the offscreen screen).
class WindowPlacementWindow : public MainFormFixture {
protected:
    // The available geometry, not the full screen, so panels the system reserves are left out of
    // the share and the centring.
    QRect screenArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(WindowPlacementWindow, FirstStartFillsMostOfTheScreenAndLaterStartsKeepThePlace)
{
    // On a narrow screen the smallest size, not the 80 % share, would decide, and the checks below
    // could not hold.
    ASSERT_GE(screenArea().width(), 1600) << "run with the wide offscreen screen (ctest)";
    TMainForm& first = startWindow();
    const QRect area = screenArea();
    // Two pixels of slack allow for rounding the share and halving the margins.
    EXPECT_NEAR(first.width(), area.width() * 0.8, 2);
    EXPECT_NEAR(first.height(), area.height() * 0.8, 2);
    EXPECT_LE((first.geometry().center() - area.center()).manhattanLength(), 2);

    const QRect moved(150, 120, 1300, 760);
    first.setGeometry(moved);
    // A place the user set must come back exactly, not be centred or resized again.
    EXPECT_EQ(restartWindow().geometry(), moved);
}

TEST_F(WindowPlacementWindow, ARememberedPlaceOffEveryScreenFallsBackToTheFirstPlace)
{
    ASSERT_GE(screenArea().width(), 1600) << "run with the wide offscreen screen (ctest)";
    // Written under the key the window reads on start, well beyond the 1920 x 1080 screen.
    QSettings().setValue(QStringLiteral("MainWindow/geometry"), QRect(4000, 3000, 1200, 700));
    const TMainForm& window = startWindow();
    EXPECT_TRUE(screenArea().contains(window.geometry()));
    EXPECT_NEAR(window.width(), screenArea().width() * 0.8, 2);
}
