#pragma once

#include <QtGlobal>

#include <optional>

// The figures of a group of registrations (rows of reportTable taken in key order) as the
// summary reports count them; FigureTexts turns them into the reports' texts.
namespace GroupStatistics {

// Gaps between consecutive time-stamped registrations of a group count as work when they
// are at most this long.
inline constexpr qint64 kLongestWorkGapSeconds = 60;

// The running figures of one group, fed in key order. The figures of consecutive stretches
// of a group (days kept apart, say) joined in order are those of the whole group fed at once.
class Accumulator {
public:
    // What an accumulator holds, to keep and restore it.
    struct Figures {
        qint64 count = 0;
        qint64 sumGr = 0;
        qint64 under = 0;
        qint64 over = 0;
        qint64 workSeconds = 0;
        std::optional<qint64> firstStampMs; // both set or neither
        std::optional<qint64> lastStampMs;
    };

    Accumulator() = default;
    explicit Accumulator(const Figures& figures);

    // One registration; NULL weights are passed as 0. Without a time stamp it takes part in
    // the counts but not in the work time.
    void add(qint64 weightGr, qint64 minGr, qint64 maxGr, std::optional<qint64> stampMs);
    // The registrations that came after those already added, as one stretch.
    void append(const Accumulator& later);

    qint64 count() const { return m_count; }
    qint64 sumGr() const { return m_sumGr; }
    qint64 underCount() const { return m_under; }
    qint64 overCount() const { return m_over; }
    qint64 workSeconds() const { return m_workSeconds; }
    Figures figures() const;

private:
    void stamp(qint64 firstMs, qint64 lastMs);

    qint64 m_count = 0;
    qint64 m_sumGr = 0;
    qint64 m_under = 0;
    qint64 m_over = 0;
    qint64 m_workSeconds = 0;
    bool m_started = false; // a time-stamped registration has been seen
    qint64 m_firstStampMs = 0;
    qint64 m_lastStampMs = 0;
};

} // namespace GroupStatistics
