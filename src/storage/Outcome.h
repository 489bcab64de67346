#pragma once

#include <QString>

// How a long job ended, as the user is to hear of it: a fault in the user's words, or a stop
// the user asked for (after which the job has undone what its contract says); neither when it
// did its work. Every long job's result carries one.
struct Outcome {
    QString error;
    bool cancelled = false;

    bool ok() const { return error.isEmpty(); }
};
