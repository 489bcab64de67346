#pragma once

#include <QtGlobal>

#include <vector>

// Sums of squares of a million weights pass 64 bits. GCC and clang have a 128-bit integer,
// which ISO C++ does not name.
__extension__ typedef __int128 WideSum;

// The registrations of one goods code in the fill-control view: their weights with a time
// key, and the exact sums the statistics are made of. Whole grams are summed as integers, the
// squares in 128 bits, so that the mean and the deviation carry no rounding but their last.
class FillGroup {
public:
    // `timeKey` orders registrations in time (FillGroup::TimeKey); they come in key order.
    void add(qint64 timeKey, qint32 weightGr, qint32 minGr, qint32 maxGr);

    qint64 count() const { return static_cast<qint64>(m_weights.size()); }
    qint64 sumGr() const { return m_sumGr; }
    WideSum sumOfSquares() const { return m_sumOfSquares; }
    qint32 lightestGr() const { return m_lightest; }
    qint32 heaviestGr() const { return m_heaviest; }
    // The weight limits of the group's first registration.
    qint32 lowerLimitGr() const { return m_lowerLimit; }
    qint32 upperLimitGr() const { return m_upperLimit; }

    // Packs lighter than a threshold given in tenths of a gram.
    qint64 countBelowTenths(qint64 thresholdTenths) const;
    // Σ max(0, w − Qn) in grams: what was filled beyond the nominal.
    qint64 giveAwayGr(qint64 nominalGr) const;

    // The weights in key order.
    const std::vector<qint32>& weights() const { return m_weights; }
    // The weights in time order, registrations of one time in key order.
    std::vector<qint32> weightsInTimeOrder() const;

    // "yyyy-mm-dd hh:nn:ss" as a number that sorts as the time does; 0 for any other text.
    static qint64 TimeKey(const char* text, int length);

private:
    std::vector<qint64> m_times;
    std::vector<qint32> m_weights;
    qint64 m_sumGr = 0;
    WideSum m_sumOfSquares = 0;
    qint32 m_lightest = 0;
    qint32 m_heaviest = 0;
    qint32 m_lowerLimit = 0;
    qint32 m_upperLimit = 0;
};
