#pragma once

// What the benchmark programs share: a progress display that shows nothing, the CPU time
// of the process and its memory figures from /proc.
#include "storage/Progress.h"

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>

class SilentProgress : public Progress {
public:
    void LockPages(bool) override {}
    void BeginProgress(int, const QString&) override {}
    void StepProgress() override {}
    void EndProgress() override {}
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
