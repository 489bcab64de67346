/*
 * Loads a period of the archive for the report sheet. It counts the period's registrations first,
 * then either copies them into reportTable at once or empties reportTable and keeps the query for
 * a later copy. A set m_query means reports come from the archive, and m_pending means reportTable
 * still waits for that copy. report() dereferences m_query, so it needs a successful load first.
 */
#include "archive/ArchivePeriod.h"

#include "archive/Archive.h"

ArchiveLoadResult ArchivePeriod::load(Archive& archive, const QDate& start, const QDate& end,
                                      Progress& progress, QString* note)
{
    // Cleared first, so a failed load leaves no earlier period's query in force.
    forget();
    ArchiveLoadResult result;
    const ArchiveQuery query = archive.periodQuery(start, end, &result.error);
    QString waiting;
    const qint64 count = result.ok() ? archive.count(query, progress, &result, &waiting) : 0;
    if (!result.ok() || result.cancelled) {
        return result;
    }
    // With the default limit of 1,000,000, a period of 1,500,000 registrations takes this branch,
    // while one of 800,000 is copied at once.
    if (count > m_copiedAtOnce) {
        // The list starts empty rather than showing another period under this one's title.
        result = FillReportFromArchive(archive.connection(), progress, 0,
                                       [](const auto&, QString*) { return true; });
        if (result.ok() && !result.cancelled) {
            m_query = query;
            m_pending = true;
            *note = (waiting.isEmpty() ? QString() : waiting + QLatin1Char(' ')) +
                    QStringLiteral("За период в архиве %L1 регистраций. Отчеты, контроль "
                                   "фасовки и список регистраций строятся прямо из архива.")
                        .arg(count);
        }
        return result;
    }
    m_query = query;
    // The query is set before copying, so a failed or stopped copy has to clear it again.
    result = archive.loadPeriod(start, end, progress, note);
    if (!result.ok() || result.cancelled) {
        forget();
    }
    return result;
}

ArchiveLoadResult ArchivePeriod::copyPending(Archive& archive, Progress& progress, QString* note)
{
    if (!m_pending) {
        return {};
    }
    // The copy uses the query saved by load().
    const ArchiveLoadResult result = archive.load(*m_query, progress, note);
    // A stopped copy leaves the list empty and still to be copied.
    m_pending = !result.ok() || result.cancelled;
    return result;
}

void ArchivePeriod::forget()
{
    m_query.reset();
    m_pending = false;
}

SummaryReportResult ArchivePeriod::report(Archive& archive, ReportRole role, const TableList& goods,
                                          const TableList& operators, const QString& chooserText,
                                          Progress& progress) const
{
    return archive.report(role, *m_query, goods, operators, chooserText, progress);
}
