// The fill-control charts get a third of the room beside the grid, at the smallest window and
// on a full-size screen alike.
#include "FillControlFixture.h"

#include <QApplication>
#include <QChartView>
#include <QSplitter>
#include <QValueAxis>

#include <cmath>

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

// In the smallest window every figure of both charts' axes has its room: the upright axis
// offers no more figures than its height holds, and the figures under the plot stay inside
// the chart (Qt Charts shows "…" for figures it cannot fit).
TEST_F(FillControlLayout, TheChartsFiguresFitTheSmallestWindow)
{
    m_window->resize(m_window->minimumSize());
    QApplication::processEvents();
    for (const char* name : {"ControlHistogramView", "ControlRunView"}) {
        SCOPED_TRACE(name);
        const QChart* chart = find<QChartView>(QString::fromLatin1(name))->chart();
        const QList<QAbstractAxis*> upright = chart->axes(Qt::Vertical);
        ASSERT_EQ(upright.size(), 1);
        const auto* axis = qobject_cast<const QValueAxis*>(upright.first());
        ASSERT_NE(axis, nullptr);
        const int figureHeight = QFontMetrics(axis->labelsFont()).height();
        const qreal figures =
            std::floor((axis->max() - axis->tickAnchor()) / axis->tickInterval()) + 1;
        EXPECT_LE(figures * figureHeight, chart->plotArea().height());
        EXPECT_LE(chart->plotArea().bottom() + figureHeight, chart->size().height());
    }
}
