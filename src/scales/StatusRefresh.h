#pragma once

class ScalesList;

// Asks every registered unit for its status, in the registry's order, and records the
// outcome: "В сети" with the reported code ("0" stored as "-"), or "Не в сети" with the
// code kept.
namespace StatusRefresh {

void RefreshAll(ScalesList& scales);

} // namespace StatusRefresh
