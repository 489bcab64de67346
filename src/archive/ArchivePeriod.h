#pragma once

#include "archive/ArchiveLoad.h"
#include "reports/SummaryReports.h"

#include <optional>

class Archive;
class QDate;
class Progress;
class TableList;

// The period the report sheet last loaded from the archive. Its operator and goods reports
// and its fill control come from the archive's day summaries; a period too long to copy in a
// moment is not copied into reportTable: its list is read from the archive a screen at a time
// (Archive::pages), and copied only to be saved to a file, so that a month's reports and list
// do not wait for millions of rows to be copied first.
class ArchivePeriod {
public:
    // About three seconds of copying.
    static constexpr qint64 kCopiedAtOnce = 1000000;

    // Whole days of the registry's ticked units (all when none is): copied into reportTable
    // at once when they are at most kCopiedAtOnce registrations (or as set); else reportTable is
    // emptied and the copy waits for copyPending().
    ArchiveLoadResult load(Archive& archive, const QDate& start, const QDate& end,
                           Progress& progress, QString* note);
    // The pending copy; nothing to do when none is pending.
    ArchiveLoadResult copyPending(Archive& archive, Progress& progress, QString* note);
    // The list holds registrations of another source now.
    void forget();

    bool pending() const { return m_pending; }
    // Whether reports come from the archive rather than from reportTable.
    bool fromSummaries() const { return m_query.has_value(); }
    // The period's query, when it reports from the archive.
    const ArchiveQuery& query() const { return *m_query; }
    SummaryReportResult report(Archive& archive, ReportRole role, const TableList& goods,
                               const TableList& operators, const QString& chooserText,
                               Progress& progress) const;

    void setCopiedAtOnce(qint64 registrations) { m_copiedAtOnce = registrations; }

private:
    std::optional<ArchiveQuery> m_query;
    bool m_pending = false;
    qint64 m_copiedAtOnce = kCopiedAtOnce;
};
