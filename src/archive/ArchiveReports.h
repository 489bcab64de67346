#pragma once

#include "archive/ArchiveLoad.h"
#include "reports/SummaryReports.h"

class Connection;
class Progress;
class TableList;

// The operator or the goods report of a period of the archive file, read from its day
// summaries (DaySummary) instead of the registrations: every row, text and total that loading
// the period into reportTable and reporting it would give, without the load.
SummaryReportResult BuildArchiveReport(ReportRole role, Connection& connection,
                                       const QString& archivePath, const ArchiveQuery& query,
                                       const TableList& goods, const TableList& operators,
                                       const QString& chooserText, Progress& progress);

// How many registrations of the query the archive file holds, from the same summaries.
qint64 CountFromArchive(const QString& archivePath, const ArchiveQuery& query, Progress& progress,
                        Outcome* outcome);
