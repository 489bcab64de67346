#pragma once

class ScalesList;

#include <QStringList>

// Asks every registered unit for its status, in the registry's order, and records the
// outcome: "В сети" with the reported code ("0" stored as "-"), or "Не в сети" with the
// code kept.
namespace StatusRefresh {

// Returns the rows that could not be written, in the user's words (ScalesList::recordOutcome).
QStringList RefreshAll(ScalesList& scales);

} // namespace StatusRefresh
