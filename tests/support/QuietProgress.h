#pragma once

#include "storage/Progress.h"

// A progress display for engine tests: shows nothing, counts what it is told, and says the
// job was stopped once a test sets `cancelled`, or at the `cancelAt`-th move of its bar.
class QuietProgress : public Progress {
public:
    void LockPages(bool) override {}
    void BeginProgress(int total, const QString&) override
    {
        this->total = total;
        completed = 0;
    }
    void StepProgress() override
    {
        ++completed;
        moved();
    }
    void AdvanceProgress(int count) override
    {
        completed = count;
        moved();
    }
    void EndProgress() override {}
    bool Cancelled() const override { return cancelled; }

    int total = 0;
    int completed = 0;
    int moves = 0; // of the bar, over every stage
    int cancelAt = -1;
    bool cancelled = false;

private:
    void moved()
    {
        if (++moves == cancelAt) {
            cancelled = true;
        }
    }
};
