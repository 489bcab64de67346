#pragma once

// What the benchmark programs share: a progress display that shows nothing, the CPU time
// of the process and its memory figures from /proc.
#include "storage/Progress.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

class SilentProgress : public Progress {
public:
    void LockPages(bool) override {}
    void BeginProgress(int, const QString&) override {}
    void StepProgress() override {}
    void EndProgress() override {}
};

// A progress display that shows nothing but measures the longest stretch without a call: the
// time the window would go without processing its events.
class GapProgress : public Progress {
public:
    void LockPages(bool) override {}
    void BeginProgress(int, const QString& caption) override
    {
        note();
        m_stage = caption;
    }
    void StepProgress() override { note(); }
    void AdvanceProgress(int) override { note(); }
    void EndProgress() override { note(); }

    double longestGapMs() const { return m_longest / 1e6; }
    QString longestGapStage() const { return m_longestStage; }

private:
    void note()
    {
        if (m_clock.isValid()) {
            const qint64 gap = m_clock.nsecsElapsed();
            if (gap > m_longest) {
                m_longest = gap;
                m_longestStage = m_stage;
            }
        }
        m_clock.start();
    }

    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    QString m_stage;
    QString m_longestStage;
};

// User plus system time of the process (all threads) so far, in seconds: on a busy machine
// it tells what the work costs when the wall clock also counts other programs.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), -1 when missing.
inline long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}
