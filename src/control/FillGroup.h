#pragma once

#include <QtGlobal>

// Sums of squares of a million weights pass 64 bits. GCC and clang have a 128-bit integer,
// which ISO C++ does not name.
__extension__ typedef __int128 WideSum;

// The sums of one goods code's registrations in the fill-control view, the exact ground of its
// statistics: whole grams summed as integers, their squares in 128 bits, so that the mean and
// the deviation carry no rounding but their last. The registrations themselves are kept in
// FillSamples.
class FillGroup {
public:
    void add(qint32 weightGr, qint32 minGr, qint32 maxGr);
    // The registrations of `later`, which came after these.
    void append(const FillGroup& later);

    qint64 count() const { return m_count; }
    qint64 sumGr() const { return m_sumGr; }
    WideSum sumOfSquares() const { return m_sumOfSquares; }
    qint32 lightestGr() const { return m_lightest; }
    qint32 heaviestGr() const { return m_heaviest; }
    // The weight limits of the group's first registration.
    qint32 lowerLimitGr() const { return m_lowerLimit; }
    qint32 upperLimitGr() const { return m_upperLimit; }

private:
    qint64 m_count = 0;
    qint64 m_sumGr = 0;
    WideSum m_sumOfSquares = 0;
    qint32 m_lightest = 0;
    qint32 m_heaviest = 0;
    qint32 m_lowerLimit = 0;
    qint32 m_upperLimit = 0;
};
