#pragma once

#include <QList>
#include <QPointF>
#include <QtGlobal>

#include <vector>

class FillSamples;
struct FillRow;

// What the two charts of a goods item show, made small enough to draw at once however many
// registrations the item has.
namespace FillCharts {

// Counts of the weights in bins of whole grams: bin i holds firstGr + i·widthGr up to the next.
struct Histogram {
    qint32 firstGr = 0;
    qint32 widthGr = 1;
    std::vector<qint64> counts;
};

// At most `maxBins` bins from the lightest to the heaviest pack, in one pass over the weights.
Histogram Bin(const FillRow& row, const FillSamples& samples, int maxBins = 60);

// The weights in time order against their running number, and the running mean. Beyond
// `maxPoints` weights, each of maxPoints / 2 runs of neighbours keeps its lightest and its
// heaviest pack in the order they came, so that no outlier disappears from the line.
struct RunChart {
    QList<QPointF> weights;
    QList<QPointF> runningMean;
};

RunChart Run(const FillRow& row, const FillSamples& samples, int maxPoints = 2000);

} // namespace FillCharts
