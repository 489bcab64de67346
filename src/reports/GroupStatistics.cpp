/*
 * Keeps the running figures of one group: count, weight sum, under- and over-weight counts and
 * work time. Work time adds each gap of at most kLongestWorkGapSeconds between consecutive stamps.
 * Figures saves and restores the whole state, and append() joins a later stretch by taking its
 * first stamp as following this one's last.
 */
#include "reports/GroupStatistics.h"

namespace GroupStatistics {

Accumulator::Accumulator(const Figures& figures)
    : m_count(figures.count), m_sumGr(figures.sumGr), m_under(figures.under), m_over(figures.over),
      m_workSeconds(figures.workSeconds),
      m_started(figures.firstStampMs.has_value() && figures.lastStampMs.has_value()),
      m_firstStampMs(figures.firstStampMs.value_or(0)),
      m_lastStampMs(figures.lastStampMs.value_or(0))
{
}

void Accumulator::add(qint64 weightGr, qint64 minGr, qint64 maxGr, std::optional<qint64> stampMs)
{
    ++m_count;
    m_sumGr += weightGr;
    // Strict comparisons: a weight equal to a bound is neither under nor over.
    m_under += weightGr < minGr ? 1 : 0;
    m_over += weightGr > maxGr ? 1 : 0;
    if (stampMs) {
        // A single stamp is a stretch whose first and last are the same.
        stamp(*stampMs, *stampMs);
    }
}

void Accumulator::append(const Accumulator& later)
{
    m_count += later.m_count;
    m_sumGr += later.m_sumGr;
    m_under += later.m_under;
    m_over += later.m_over;
    m_workSeconds += later.m_workSeconds;
    if (later.m_started) {
        stamp(later.m_firstStampMs, later.m_lastStampMs);
    }
}

Accumulator::Figures Accumulator::figures() const
{
    Figures figures{m_count, m_sumGr, m_under, m_over, m_workSeconds, std::nullopt, std::nullopt};
    if (m_started) {
        figures.firstStampMs = m_firstStampMs;
        figures.lastStampMs = m_lastStampMs;
    }
    return figures;
}

// A stretch of stamped registrations from firstMs to lastMs follows: the gap to it is work
// when it is short, whichever way the clock went.
void Accumulator::stamp(qint64 firstMs, qint64 lastMs)
{
    if (m_started) {
        const qint64 difference = firstMs - m_lastStampMs;
        // Milliseconds truncate to whole seconds: a next stamp 60,900 ms after the last gives a
        // gap of 60, which counts; 61,000 ms gives 61, which does not.
        const qint64 gap = (difference < 0 ? -difference : difference) / 1000;
        if (gap <= kLongestWorkGapSeconds) {
            m_workSeconds += gap;
        }
    } else {
        m_firstStampMs = firstMs;
        m_started = true;
    }
    m_lastStampMs = lastMs;
}

} // namespace GroupStatistics
