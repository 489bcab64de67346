#pragma once

#include "storage/Outcome.h"

#include <functional>

class Progress;
class ScalesList;

// Asks every registered unit for its status, side by side (up to
// UnitRunner::kMaxStatusInFlight at once), and records each outcome as its
// answer arrives: "В сети" with the reported code ("0" stored as "-"), or "Не в сети" with
// the code kept. What is recorded per unit is what asking them one after another records.
namespace StatusRefresh {

// error: the rows that could not be written (ScalesList::failuresText). cancelled: units not
// yet answered keep their state.
using Result = Outcome;

// `onAnswered(done, total)` follows each unit's answer.
Result RefreshAll(ScalesList& scales, Progress& progress,
                  const std::function<void(int done, int total)>& onAnswered = {});

} // namespace StatusRefresh
