#pragma once

#include "collector/StopSignal.h"
#include "storage/Progress.h"

// The progress display of a program without a window: nobody sees a bar, and the one way to
// stop a cycle is a signal (StopSignal), which the cycle reads between its steps.
class StopProgress : public NoProgress {
public:
    bool Cancelled() const override { return StopSignal::stopped(); }
};
