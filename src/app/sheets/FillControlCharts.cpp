/*
 * Builds the two charts of one fill-control row and the widget that shows them stacked. The
 * histogram takes its bins from FillCharts::Bin and draws a filled stepped outline with upright
 * mark lines; the run chart takes weights and running mean from FillCharts::Run, with a nominal
 * line when one is set. Both charts get whole-number axes from the shared helpers. The widget
 * holds both views, swaps in new charts on showRow, and then fits legend and vertical ticks to
 * each view's height, which it does again on every resize; histogramOf and runOf hand a fresh
 * chart to callers that own it.
 */
#include "app/sheets/FillControlCharts.h"

#include "control/FillCharts.h"
#include "control/FillControl.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// The bare chart every chart here starts from, and all that showRow shows for no row: a bottom
// legend, 2 px margins and a 7-point legend font keep the plot area large in a narrow pane.
QChart* emptyChart(const QString& title)
{
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    QFont small = chart->legend()->font();
    small.setPointSizeF(7);
    chart->legend()->setFont(small);
    return chart;
}

// A whole step of 1, 2 or 5 times a power of ten that cuts the span into at most `parts`.
qreal wholeStep(qreal span, int parts)
{
    // Tries 1, 2, 5, 10, 20, 50… in order and returns the first that fits. For span 3.3 and 6
    // parts, step 1 gives 3.3 parts. For span 37, the steps 1, 2 and 5 give 37, 18.5 and 7.4
    // parts, and 10 gives 3.7, so 10 is returned. Steps below 1 are never tried, so any span of 6
    // or less gets step 1.
    for (qreal power = 1;; power *= 10) {
        for (const qreal step : {power, 2 * power, 5 * power}) {
            if (span / step <= parts) {
                return step;
            }
        }
    }
}

// The most tick intervals an axis gets; fitToHeight lowers this for vertical axes in short views.
constexpr int kMostParts = 6;

void setWholeTicks(QValueAxis& axis, int parts)
{
    const qreal step = wholeStep(axis.max() - axis.min(), parts);
    // The anchor is the first multiple of the step at or above the minimum, so ticks land on round
    // values. For minimum 103.2 and step 5, ceil(20.64) = 21, which puts the first tick at 105.
    axis.setTickAnchor(std::ceil(axis.min() / step) * step);
    axis.setTickInterval(step);
}

// Every axis here counts whole things (grams, packs, places in a run): ticks fall on whole
// numbers only, since evenly spaced ticks over a range like 0…3.3 print "0, 1, 2, 2, 3".
QValueAxis* wholeAxis(qreal from, qreal to)
{
    auto* axis = new QValueAxis;
    axis->setRange(from, to);
    // Dynamic ticks are what make the anchor and interval set by setWholeTicks take effect, and
    // "%.0f" prints them without decimals.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    setWholeTicks(*axis, kMostParts);
    return axis;
}

// Attaches the series to a chart with numeric axes over the given ranges.
void attach(QChart* chart, const QList<QAbstractSeries*>& series, qreal left, qreal right,
            qreal bottom, qreal top)
{
    QValueAxis* x = wholeAxis(left, right);
    QValueAxis* y = wholeAxis(bottom, top);
    // Both axes are added to the chart before any series attaches. Each series is added to the
    // chart before attachAxis, because a series can only attach to the axes of a chart it is in.
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* one : series) {
        chart->addSeries(one);
        one->attachAxis(x);
        one->attachAxis(y);
    }
}

QLineSeries* line(const QString& name, const QColor& colour, const QList<QPointF>& points)
{
    auto* series = new QLineSeries;
    series->setName(name);
    QPen pen(colour);
    pen.setWidthF(1.5);
    series->setPen(pen);
    series->replace(points);
    return series;
}

// One upright line on the histogram: its legend name, its colour and its position in grams on the
// x axis.
struct Mark {
    QString name;
    QColor colour;
    qreal grams;
};

// The upright lines of the histogram: nominal and thresholds when a nominal is set, and the
// registrations' weight limits.
QList<Mark> marksOf(const FillRow& row)
{
    QList<Mark> marks;
    const FillJudgement& judgement = row.judgement;
    if (judgement.nominalGr) {
        marks << Mark{QStringLiteral("Qn"), QColor(0, 90, 0), qreal(*judgement.nominalGr)};
        if (judgement.tneTenths) {
            // The tolerance is held in tenths of a gram. With 45 tenths and a nominal of 500 g,
            // the tolerance is 4.5 g, T1 sits at 495.5 g and T2 at 491 g.
            const qreal tne = qreal(*judgement.tneTenths) / 10;
            marks << Mark{QStringLiteral("T1"), QColor(220, 140, 0),
                          qreal(*judgement.nominalGr) - tne}
                  << Mark{QStringLiteral("T2"), QColor(200, 0, 0),
                          qreal(*judgement.nominalGr) - 2 * tne};
        }
    }
    // The weight limits are added whether or not a nominal is set, so every histogram has at least
    // these two marks.
    marks << Mark{QStringLiteral("Мин."), QColor(120, 120, 120), qreal(row.group.lowerLimitGr())}
          << Mark{QStringLiteral("Макс."), QColor(60, 60, 60), qreal(row.group.upperLimitGr())};
    return marks;
}

QChart* histogramChart(const FillRow& row, const FillSamples& samples)
{
    QChart* chart = emptyChart(QStringLiteral("Распределение веса нетто, г"));
    const FillCharts::Histogram histogram = FillCharts::Bin(row, samples);
    // Each bin adds its two top corners, so the line steps from bar to bar. With first 490 g,
    // width 2 g and counts {3, 5}, the points are (490,3), (492,3), (492,5), (494,5).
    QList<QPointF> outline;
    // Starting at 1 keeps the count axis at least 0…1 even when every bin is empty.
    qint64 highest = 1;
    for (std::size_t bin = 0; bin < histogram.counts.size(); ++bin) {
        const qreal from = histogram.firstGr + qreal(bin) * histogram.widthGr;
        const qreal count = qreal(histogram.counts[bin]);
        outline << QPointF(from, count) << QPointF(from + histogram.widthGr, count);
        highest = std::max(highest, histogram.counts[bin]);
    }
    auto* upper = new QLineSeries;
    upper->replace(outline);
    // With no lower series, the area is filled from the stepped outline down to a count of zero.
    auto* area = new QAreaSeries(upper);
    // An area series does not own its line: it goes with the area, or every chart leaks one.
    upper->setParent(area);
    area->setName(QStringLiteral("Упаковки"));
    area->setColor(QColor(120, 160, 220));
    area->setBorderColor(QColor(60, 100, 170));

    // The count axis ends on a tick: a highest bar of 3 gets 0, 1, 2, 3.
    const qreal countStep = wholeStep(qreal(highest), kMostParts);
    // The highest bar rounded up to a whole tick step. For 37, wholeStep gives 10 and the top is
    // 40.
    const qreal top = std::ceil(qreal(highest) / countStep) * countStep;
    qreal left = histogram.firstGr;
    qreal right = histogram.firstGr + qreal(histogram.counts.size()) * histogram.widthGr;
    QList<QAbstractSeries*> series{area};
    for (const Mark& mark : marksOf(row)) {
        series << line(mark.name, mark.colour, {QPointF(mark.grams, 0), QPointF(mark.grams, top)});
        // The x range widens to every mark, so a limit or threshold that lies outside the bins is
        // still drawn.
        left = std::min(left, mark.grams);
        right = std::max(right, mark.grams);
    }
    // Three per cent of the span, but never under 1 g. A span of 20 g gets 1 g each side, and a
    // span of 100 g gets 3 g.
    const qreal margin = std::max<qreal>(1, (right - left) * 0.03);
    attach(chart, series, left - margin, right + margin, 0, top);
    return chart;
}

QChart* runChart(const FillRow& row, const FillSamples& samples)
{
    QChart* chart = emptyChart(QStringLiteral("Вес по порядку взвешиваний, г"));
    const FillCharts::RunChart run = FillCharts::Run(row, samples);
    // The run chart's x axis counts weighings from 1 to the number of registrations in the group.
    const qreal last = qreal(row.group.count());
    QList<QAbstractSeries*> series{
        line(QStringLiteral("Вес"), QColor(60, 100, 170), run.weights),
        line(QStringLiteral("Среднее"), QColor(0, 0, 0), run.runningMean)};
    // The weight axis covers the lightest to the heaviest weighing, stretched to include the
    // nominal when there is one.
    qreal bottom = row.group.lightestGr();
    qreal top = row.group.heaviestGr();
    if (row.judgement.nominalGr) {
        const qreal nominal = qreal(*row.judgement.nominalGr);
        series << line(QStringLiteral("Qn"), QColor(0, 90, 0),
                       {QPointF(1, nominal), QPointF(last, nominal)});
        bottom = std::min(bottom, nominal);
        top = std::max(top, nominal);
    }
    const qreal margin = std::max<qreal>(1, (top - bottom) * 0.05);
    // The right end is at least 2, so a single weighing still gets an x span of 1…2 and not a zero
    // width.
    attach(chart, series, 1, std::max<qreal>(2, last), bottom - margin, top + margin);
    return chart;
}

} // namespace

FillControlCharts::FillControlCharts(QWidget* parent)
    : QWidget(parent), m_histogram(new QChartView(this)), m_run(new QChartView(this))
{
    m_histogram->setObjectName(QStringLiteral("ControlHistogramView"));
    m_run->setObjectName(QStringLiteral("ControlRunView"));
    for (QChartView* view : {m_histogram, m_run}) {
        // The renderer and 120 px minimum are set once per view; the views keep them while their
        // charts are swapped.
        view->setRenderHint(QPainter::Antialiasing, false);
        view->setMinimumHeight(120);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_histogram);
    layout->addWidget(m_run);
    // Puts an empty chart into each view at once, because fitToHeight and replaceChart read
    // view->chart() and expect a chart to be there.
    showRow(nullptr, FillSamples());
}

void FillControlCharts::showRow(const FillRow* row, const FillSamples& samples)
{
    // A row with no registrations is treated as no row. Clearing the code makes the PDF leave out
    // the charts too.
    if (row == nullptr || row->group.count() == 0) {
        m_shownCode.reset();
        replaceChart(m_histogram, emptyChart(QStringLiteral("Распределение веса нетто, г")));
        replaceChart(m_run, emptyChart(QStringLiteral("Вес по порядку взвешиваний, г")));
        return;
    }
    m_shownCode = row->code;
    replaceChart(m_histogram, histogramOf(*row, samples));
    replaceChart(m_run, runOf(*row, samples));
}

QChart* FillControlCharts::histogramOf(const FillRow& row, const FillSamples& samples)
{
    return histogramChart(row, samples);
}

QChart* FillControlCharts::runOf(const FillRow& row, const FillSamples& samples)
{
    return runChart(row, samples);
}

void FillControlCharts::replaceChart(QChartView* view, QChart* chart)
{
    QChart* previous = view->chart();
    // QChartView does not delete the chart it releases, so the old chart is deleted here, after
    // the view has let it go.
    view->setChart(chart);
    delete previous;
    // A new chart comes with a visible legend and up to six vertical parts, so it is fitted to the
    // view's current height at once.
    fitToHeight(view);
}

void FillControlCharts::fitToHeight(QChartView* view)
{
    // A short pane keeps its room for the axes' figures: the legend goes (the colours are
    // named again when the pane grows) and the upright axis has as many figures as fit.
    QChart* chart = view->chart();
    chart->legend()->setVisible(view->height() >= kLegendHeight);
    // This is the number of tick intervals whose labels fit: the height less three text lines,
    // counted in steps of two lines. At 200 px with 15 px text, (200 − 45) / 30 = 5. The count is
    // then clamped to 1…6.
    const int lines =
        (view->height() - 3 * view->fontMetrics().height()) / (2 * view->fontMetrics().height());
    // Only vertical axes are refitted; the horizontal axis keeps up to six parts whatever the
    // height.
    for (QAbstractAxis* axis : chart->axes(Qt::Vertical)) {
        if (auto* values = qobject_cast<QValueAxis*>(axis)) {
            setWholeTicks(*values, std::clamp(lines, 1, kMostParts));
        }
    }
}

void FillControlCharts::resizeEvent(QResizeEvent* event)
{
    // The base class handles the resize first, so both views have their new heights before they
    // are refitted.
    QWidget::resizeEvent(event);
    fitToHeight(m_histogram);
    fitToHeight(m_run);
}
