#pragma once

#include "storage/Progress.h"

// A progress display for engine tests: shows nothing, counts what it is told, and says the
// job was stopped once a test sets `cancelled`.
class QuietProgress : public Progress {
public:
    void LockPages(bool) override {}
    void BeginProgress(int total, const QString&) override
    {
        this->total = total;
        completed = 0;
    }
    void StepProgress() override { ++completed; }
    void AdvanceProgress(int count) override { completed = count; }
    void EndProgress() override {}
    bool Cancelled() const override { return cancelled; }

    int total = 0;
    int completed = 0;
    bool cancelled = false;
};
