/*
 * Accumulates a code's sums and extremes one registration at a time, and merges a later group's
 * sums into an earlier one.
 */
#include "control/FillGroup.h"

#include <algorithm>

void FillGroup::add(qint32 weightGr, qint32 minGr, qint32 maxGr)
{
    // The first registration seeds the extremes, so the zero defaults never count. It is also the
    // only one that sets the limits.
    if (m_count == 0) {
        m_lightest = m_heaviest = weightGr;
        m_lowerLimit = minGr;
        m_upperLimit = maxGr;
    }
    ++m_count;
    m_sumGr += weightGr;
    m_sumOfSquares += static_cast<WideSum>(weightGr) * weightGr;
    m_lightest = std::min(m_lightest, weightGr);
    m_heaviest = std::max(m_heaviest, weightGr);
}

void FillGroup::append(const FillGroup& later)
{
    if (later.m_count == 0) {
        return;
    }
    if (m_count == 0) {
        *this = later;
        return;
    }
    m_count += later.m_count;
    m_sumGr += later.m_sumGr;
    m_sumOfSquares += later.m_sumOfSquares;
    m_lightest = std::min(m_lightest, later.m_lightest);
    m_heaviest = std::max(m_heaviest, later.m_heaviest);
}
