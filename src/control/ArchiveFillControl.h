#pragma once

#include "archive/ArchiveLoad.h"
#include "archive/DaySummary.h"
#include "control/FillControl.h"

#include <vector>

// The fill-control view of a period of the archive from its day summaries' samples: every
// row, figure, verdict and chart that loading the period into reportTable and building the
// view over it gives, without the load. `rows`: read with their samples.
FillControlResult BuildArchiveFillControl(Connection& connection,
                                          const std::vector<DaySummary::Row>& rows,
                                          const ArchiveQuery& query, const TableList& goods,
                                          const TableList& operators, const QString& chooserText,
                                          Progress& progress);
