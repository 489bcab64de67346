/*
 * Queries and merges the flat sample array. Each per-group query scans every registration and
 * keeps those carrying the group number, so it costs one pass over all samples. The vector form of
 * tally does every group in that same single pass. append renumbers the later array's groups into
 * this array's numbering, so that two views' samples can share one array.
 */
#include "control/FillSamples.h"

#include <algorithm>

std::vector<qint32> FillSamples::weightsInTimeOrder(quint32 group) const
{
    std::vector<std::pair<quint32, qint32>> timed;
    for (const Sample& sample : m_samples) {
        if (sample.group == group) {
            timed.emplace_back(sample.time, sample.weight);
        }
    }
    // The stable sort keeps registrations of equal time in key order: times 5, 3, 5 with weights
    // a, b, c come out as b, a, c.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<qint32> weights;
    weights.reserve(timed.size());
    for (const auto& [time, weight] : timed) {
        weights.push_back(weight);
    }
    return weights;
}

void FillSamples::append(const FillSamples& later, const std::vector<quint32>& groupOf)
{
    m_samples.reserve(m_samples.size() + later.m_samples.size());
    for (const Sample& sample : later.m_samples) {
        // Group g of `later` becomes groupOf[g], so groupOf needs an entry for every group number
        // that `later` uses.
        m_samples.push_back({groupOf[sample.group], sample.time, sample.weight});
    }
}

void FillSamples::count(FillTally& tally, const FillThresholds& thresholds, qint32 weight)
{
    // The weight is widened to 64 bits before the multiply and compared in tenths: 495 g is 4950
    // tenths, which is below a T1 of 4955.
    const qint64 tenths = static_cast<qint64>(weight) * 10;
    tally.belowT1 += thresholds.judged && tenths < thresholds.t1Tenths;
    tally.belowT2 += thresholds.judged && tenths < thresholds.t2Tenths;
    // Give-away is counted in whole grams even when the group is not judged.
    tally.giveAwayGr += std::max<qint64>(0, weight - thresholds.nominalGr);
}

FillTally FillSamples::tally(quint32 group, const FillThresholds& thresholds) const
{
    FillTally tally;
    forEachWeight(group, [&](qint32 weight) { count(tally, thresholds, weight); });
    return tally;
}

std::vector<FillTally> FillSamples::tally(const std::vector<const FillThresholds*>& groups) const
{
    std::vector<FillTally> tallies(groups.size());
    for (const Sample& sample : m_samples) {
        // `groups` is indexed by group number. A null entry is skipped, so that group's tally
        // stays all zero.
        const FillThresholds* thresholds = groups[sample.group];
        if (thresholds != nullptr) {
            count(tallies[sample.group], *thresholds, sample.weight);
        }
    }
    return tallies;
}
