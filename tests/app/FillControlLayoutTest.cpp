// The fill-control charts get a third of the room beside the grid, at the smallest window and
// on a full-size screen alike.
#include "FillControlFixture.h"

#include <QApplication>
#include <QChartView>
#include <QSplitter>

using FillControlLayout = FillControlFixture;

TEST_F(FillControlLayout, TheChartsGetAThirdOfTheWidth)
{
    auto* splitter = qobject_cast<QSplitter*>(grid->parentWidget());
    ASSERT_NE(splitter, nullptr);
    auto* charts = find<QChartView>(QStringLiteral("ControlHistogramView"))->parentWidget();
    ASSERT_EQ(charts->parentWidget(), splitter);
    for (const QSize size : {m_window->minimumSize(), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        m_window->resize(size);
        QApplication::processEvents();
        ASSERT_EQ(m_window->size(), size);
        EXPECT_GE(charts->width() * 3, splitter->width() - splitter->handleWidth());
        // The grid keeps the larger part.
        EXPECT_GT(grid->width(), charts->width());
    }
}
