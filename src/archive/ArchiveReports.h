#pragma once

#include "archive/ArchiveLoad.h"
#include "archive/DaySummary.h"
#include "reports/SummaryReports.h"

#include <vector>

class Connection;
class Progress;
class TableList;

// The operator and goods reports of a period of the archive from its day summaries
// (DaySummary) instead of its registrations: every row, text and total that loading the
// period into reportTable and reporting it would give, without the load.
namespace ArchiveReports {

// The summaries of the query's units in the order a download gives the registrations: unit by
// unit as the query orders them (units it does not list last, by code), each unit's days in
// turn.
std::vector<const DaySummary::Row*> InDownloadOrder(const std::vector<DaySummary::Row>& rows,
                                                    const ArchiveQuery& query);

// How many registrations of the query's units the summaries count.
qint64 Count(const std::vector<DaySummary::Row>& rows, const ArchiveQuery& query);

SummaryReportResult Build(ReportRole role, Connection& connection,
                          const std::vector<DaySummary::Row>& rows, const ArchiveQuery& query,
                          const TableList& goods, const TableList& operators,
                          const QString& chooserText, Progress& progress);

} // namespace ArchiveReports
