/*
 * Reduces a goods item's registrations to chart data. Bin counts the weights into at most maxBins
 * bins of equal width in grams. Run thins the weights, in time order, to the extremes of each run
 * plus a running mean. Both read the samples of the row's slot, and Bin also reads its group's
 * range.
 */
#include "control/FillCharts.h"

#include "control/FillControl.h"

#include <algorithm>

namespace FillCharts {

Histogram Bin(const FillRow& row, const FillSamples& samples, int maxBins)
{
    const FillGroup& group = row.group;
    Histogram histogram;
    if (group.count() == 0 || maxBins < 1) {
        return histogram;
    }
    const qint64 span = static_cast<qint64>(group.heaviestGr()) - group.lightestGr() + 1;
    histogram.firstGr = group.lightestGr();
    // The width is span / maxBins rounded up, and the bin count is span / width rounded up. A span
    // of 125 g in 60 bins gives width 3 and 42 bins, the last one holding the heaviest pack.
    histogram.widthGr = static_cast<qint32>((span + maxBins - 1) / maxBins);
    histogram.counts.assign(
        static_cast<std::size_t>((span + histogram.widthGr - 1) / histogram.widthGr), 0);
    samples.forEachWeight(row.slot, [&histogram](qint32 weight) {
        ++histogram.counts[static_cast<std::size_t>(
            (static_cast<qint64>(weight) - histogram.firstGr) / histogram.widthGr)];
    });
    return histogram;
}

RunChart Run(const FillRow& row, const FillSamples& samples, int maxPoints)
{
    RunChart chart;
    const std::vector<qint32> weights = samples.weightsInTimeOrder(row.slot);
    const std::size_t n = weights.size();
    if (n == 0) {
        return chart;
    }
    const std::size_t runs = std::max<std::size_t>(1, static_cast<std::size_t>(maxPoints) / 2);
    const bool reduce = n > static_cast<std::size_t>(maxPoints);
    qint64 sum = 0;
    std::size_t index = 0;
    for (std::size_t run = 0; index < n; ++run) {
        // Run `run` holds the weights [begin, end); unreduced, every weight is a run.
        const std::size_t end = reduce ? (run + 1) * n / runs : index + 1;
        std::size_t lightest = index;
        std::size_t heaviest = index;
        for (; index < end; ++index) {
            sum += weights[index];
            lightest = weights[index] < weights[lightest] ? index : lightest;
            heaviest = weights[index] > weights[heaviest] ? index : heaviest;
        }
        const std::size_t first = std::min(lightest, heaviest);
        const std::size_t second = std::max(lightest, heaviest);
        chart.weights.append(QPointF(double(first + 1), weights[first]));
        if (second != first) {
            chart.weights.append(QPointF(double(second + 1), weights[second]));
        }
        chart.runningMean.append(QPointF(double(end), double(sum) / double(end)));
    }
    return chart;
}

} // namespace FillCharts
