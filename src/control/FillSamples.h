#pragma once

#include "text/TimeStamps.h"

#include <QtGlobal>

#include <vector>

// The thresholds a nominal sets: Qn, T1 = Qn − TNE and T2 = Qn − 2·TNE in tenths of a gram;
// without a TNE (below 5 g) only the nominal counts.
struct FillThresholds {
    qint64 nominalGr = 0;
    bool judged = false; // a TNE exists
    qint64 t1Tenths = 0;
    qint64 t2Tenths = 0;
};

// What the verdict counts among a group's packs.
struct FillTally {
    qint64 belowT1 = 0;
    qint64 belowT2 = 0;
    qint64 giveAwayGr = 0; // Σ max(0, w − Qn)
};

// Every registration of the fill-control view in key order, 12 bytes each: the group it
// belongs to, its time key and its weight. One array written in order costs a fraction of
// what a thousand growing arrays written in turn do.
class FillSamples {
public:
    void reserve(std::size_t registrations) { m_samples.reserve(registrations); }
    void add(quint32 group, quint32 timeKey, qint32 weightGr)
    {
        m_samples.push_back({group, timeKey, weightGr});
    }
    // The registrations of `later`, which came after these, its group g numbered groupOf[g].
    void append(const FillSamples& later, const std::vector<quint32>& groupOf);

    // Calls `visit(weightGr)` for each of the group's registrations, in key order.
    template <typename Visit> void forEachWeight(quint32 group, Visit visit) const
    {
        for (const Sample& sample : m_samples) {
            if (sample.group == group) {
                visit(sample.weight);
            }
        }
    }

    // The group's weights in time order, registrations of one time in key order.
    std::vector<qint32> weightsInTimeOrder(quint32 group) const;

    // The tally of one group, and of every group at once in one pass (`groups` thresholds, by
    // group number; none for a group without a nominal).
    FillTally tally(quint32 group, const FillThresholds& thresholds) const;
    std::vector<FillTally> tally(const std::vector<const FillThresholds*>& groups) const;

    // A number that sorts as the datetime text's time does (TimeStamps::SortKey).
    static quint32 TimeKey(const char* text, int length)
    {
        return TimeStamps::SortKey({text, static_cast<std::size_t>(length)});
    }

private:
    struct Sample {
        quint32 group;
        quint32 time;
        qint32 weight;
    };

    static void count(FillTally& tally, const FillThresholds& thresholds, qint32 weight);

    std::vector<Sample> m_samples;
};
