#include "reports/GroupStatistics.h"

namespace GroupStatistics {

void Accumulator::add(qint64 weightGr, qint64 minGr, qint64 maxGr, std::optional<qint64> stampMs)
{
    ++m_count;
    m_sumGr += weightGr;
    m_under += weightGr < minGr ? 1 : 0;
    m_over += weightGr > maxGr ? 1 : 0;
    if (!stampMs) {
        return;
    }
    if (m_started) {
        const qint64 difference = *stampMs - m_lastStampMs;
        const qint64 gap = (difference < 0 ? -difference : difference) / 1000;
        if (gap <= kLongestWorkGapSeconds) {
            m_workSeconds += gap;
        }
    }
    m_started = true;
    m_lastStampMs = *stampMs;
}

} // namespace GroupStatistics
