/*
 * Tests the window's progress calls and the placement of the panels on the PageControl. A stage
 * runs BeginProgress with a total and a text, then StepProgress once per step, then EndProgress.
 * After EndProgress, the panel's HideTimer hides it a second later unless a new stage begins. The
 * placement tests first bring the window to its minimum size, where the page control measures 1008
 * by 561, and check the panel rectangles there and after a resize.
 */
#include "MainFormFixture.h"
#include "app/ProgressPanel.h"

#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

using ProgressTest = MainFormFixture;

// The window opens at a share of the screen; the placements are given for its designed size.
void showDesignedSize(TMainForm& window)
{
    // The window manager may apply the resize later, so the test waits for it.
    window.resize(window.minimumSize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == window.minimumSize(); }, 2000));
}

struct StepsCase {
    int total;
    QStringList percentsAfterEachStep;
};

// In the cases, 1 of 3 is 33.3 and gives 33, and 2 of 3 gives 67. Steps past the total stay at
// 100%. A total of 0 shows 0%. 1 of 8 is 12.5, which goes down to the even 12.
TEST_F(ProgressTest, PercentagesRoundHalvesToEven)
{
    TMainForm& window = startWindow();
    auto* panel = find<ProgressPanel>(QStringLiteral("ProgressPanel"));
    auto* bar = find<QProgressBar>(QStringLiteral("ProgressBar"));
    const StepsCase cases[] = {
        {0, {"0%"}},
        {3, {"33%", "67%", "100%", "100%"}},
        {8, {"12%"}},
        {1, {"100%", "100%"}},
    };
    for (const StepsCase& item : cases) {
        // Each new stage starts the bar again at 0%, whatever the previous stage reached.
        window.BeginProgress(item.total, QStringLiteral("Выполнение теста..."));
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(bar->text(), QStringLiteral("0%"));
        for (const QString& expected : item.percentsAfterEachStep) {
            window.StepProgress();
            EXPECT_EQ(bar->text(), expected) << "total " << item.total;
            // Extra steps never push the completed count above the total.
            EXPECT_LE(panel->completed(), item.total);
        }
    }
    EXPECT_EQ(find<QLabel>(QStringLiteral("ProgressTextPanel"))->text(),
              QStringLiteral("Выполнение теста..."));
    EXPECT_EQ(ProgressPanel::percentOf(1, 2), 50);
    EXPECT_EQ(ProgressPanel::percentOf(3, 8), 38); // 37.5 goes up to the even 38
}

TEST_F(ProgressTest, PanelIsPlacedFromThePageControl)
{
    TMainForm& window = startWindow();
    showDesignedSize(window);
    auto* pageControl = find<QTabWidget>(QStringLiteral("PageControl"));
    // The placement below assumes this page control size.
    ASSERT_EQ(pageControl->size(), QSize(1008, 561));
    window.BeginProgress(5, QStringLiteral("x"));
    // Width 504 is half of 1008; 479 + 504 = 983 leaves 25 to the right edge, and 441 + 50 = 491
    // leaves 70 to the foot.
    EXPECT_EQ(find<ProgressPanel>(QStringLiteral("ProgressPanel"))->geometry(),
              QRect(479, 441, 504, 50));
}

TEST_F(ProgressTest, PanelHidesOneSecondAfterEndUnlessANewStageBegins)
{
    TMainForm& window = startWindow();
    auto* panel = find<ProgressPanel>(QStringLiteral("ProgressPanel"));
    auto* timer = panel->findChild<QTimer*>(QStringLiteral("HideTimer"));
    ASSERT_NE(timer, nullptr);

    window.BeginProgress(1, QStringLiteral("Выгрузка данных..."));
    window.StepProgress();
    window.EndProgress();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    // Up to five seconds for the one-second timer to hide the panel.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 5000));
    EXPECT_FALSE(timer->isActive());

    // A stage begun within the second keeps its panel for as long as it runs.
    window.BeginProgress(2, QStringLiteral("Выгрузка данных..."));
    window.EndProgress();
    window.BeginProgress(2, QStringLiteral("Подготовка данных..."));
    // A new BeginProgress stops the pending hide.
    EXPECT_FALSE(timer->isActive());
    // 1300 ms is longer than the timer's 1000 ms, so a hide that was still pending would have
    // happened by now.
    QTest::qWait(1300);
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(ProgressTest, LockPagesDisablesOnlyThePageControl)
{
    TMainForm& window = startWindow();
    auto* pageControl = find<QTabWidget>(QStringLiteral("PageControl"));
    window.LockPages(true);
    EXPECT_FALSE(pageControl->isEnabled());
    // HelpButton lies outside the page control and stays usable.
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("HelpButton"))->isEnabled());
    window.LockPages(false);
    EXPECT_TRUE(pageControl->isEnabled());
}

TEST_F(ProgressTest, HelpPanelAndProgressPanelKeepTheirAnchorsOnResize)
{
    TMainForm& window = startWindow();
    showDesignedSize(window);
    auto* help = find<QWidget>(QStringLiteral("HelpPanel"));
    auto* pageControl = find<QWidget>(QStringLiteral("PageControl"));
    // The help panel keeps its distance to the page control's foot; the status line is below.
    EXPECT_EQ(help->geometry(), QRect(1, 561 - 6 - 80, 73, 80));
    window.BeginProgress(1, QStringLiteral("x"));
    auto* panel = find<ProgressPanel>(QStringLiteral("ProgressPanel"));
    // 200 wider and 100 taller: the page control grows by as much.
    const QSize larger = window.size() + QSize(200, 100);
    window.resize(larger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == larger; }, 2000));
    // The page control grows by exactly the 200 by 100 added to the window.
    EXPECT_EQ(pageControl->size(), QSize(1208, 661));
    EXPECT_EQ(help->geometry(), QRect(1, 661 - 6 - 80, 73, 80));
    // The panel keeps its width of 504 and the same 25 from the right and 70 from the foot: 1208 −
    // 504 − 25 = 679 and 661 − 70 − 50 = 541.
    EXPECT_EQ(panel->geometry(), QRect(679, 541, 504, 50));
}

} // namespace
