#pragma once

// What the benchmark programs share: a progress display that shows nothing, the CPU time
// of the process and its memory figures from /proc.
#include "storage/Progress.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>
#include <string>

class SilentProgress : public Progress {
public:
    void LockPages(bool) override {}
    void BeginProgress(int, const QString&) override {}
    void StepProgress() override {}
    void EndProgress() override {}
};

// A progress display that shows nothing but measures the stretches without a progress call,
// when the window would not answer: from the job's start to the first call, the longest
// between two calls while it works (and in which stage), up to its last call and from there to
// its end.
class GapRecorder : public Progress {
public:
    void LockPages(bool) override {}
    void BeginProgress(int, const QString& caption) override
    {
        note();
        m_stage = caption;
    }
    void StepProgress() override { note(); }
    void AdvanceProgress(int) override { note(); }
    void KeepAnswering() override { note(); }
    void EndProgress() override
    {
        m_toEnd = m_clock.nsecsElapsed();
        m_clock.start();
    }

    void start() { m_clock.start(); }
    // "before-first working (its stage) to-last after-last", in milliseconds.
    std::string finish() const
    {
        char line[256];
        std::snprintf(line, sizeof line, "%.1f %.1f (%s) %.1f %.1f", milliseconds(m_beforeFirst),
                      milliseconds(m_working), m_workingStage.toUtf8().constData(),
                      milliseconds(m_toEnd), milliseconds(m_clock.nsecsElapsed()));
        return line;
    }

    double longestGapMs() const { return milliseconds(m_working); }
    QString longestGapStage() const { return m_workingStage; }

private:
    static double milliseconds(qint64 nanoseconds)
    {
        return static_cast<double>(nanoseconds) / 1e6;
    }

    void note()
    {
        const qint64 gap = m_clock.nsecsElapsed();
        if (m_first) {
            m_beforeFirst = gap;
            m_first = false;
        } else if (gap > m_working) {
            m_working = gap;
            m_workingStage = m_stage;
        }
        m_clock.start();
    }

    QElapsedTimer m_clock;
    bool m_first = true;
    qint64 m_beforeFirst = 0;
    qint64 m_working = 0;
    qint64 m_toEnd = 0;
    QString m_stage;
    QString m_workingStage;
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
