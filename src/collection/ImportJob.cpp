/*
 * Runs a period's download and import as one job: Download saves the registrations, Archive picks
 * the import target, ImportWithArchive fills reportTable and that target, and each stage's outcome
 * is put in the Result. A cancelled download returns before anything is imported. A cancelled or
 * failed import returns before any archive message. Skipped documents are reported with the unit
 * each came from, found through the download's unitOfDocument.
 */
#include "collection/ImportJob.h"

#include "archive/Archive.h"
#include "exchange/Download.h"

#include <QHash>

namespace {

// "Не удалось прочитать регистрации, полученные от весов:" and a line per document, naming
// the unit it came from when that is known.
QString unreadableText(const QList<SkippedDocument>& skipped,
                       const QHash<QString, QString>& unitOfDocument)
{
    // With nothing skipped the text stays empty, so the unreadable outcome carries no error.
    if (skipped.isEmpty()) {
        return QString();
    }
    QString text = QStringLiteral("Не удалось прочитать регистрации, полученные от весов:\r\n");
    for (const SkippedDocument& document : skipped) {
        // A file missing from the map gives an empty unit, and its line then starts with the file
        // name.
        const QString unit = unitOfDocument.value(document.fileName);
        text +=
            (unit.isEmpty() ? QString() : QStringLiteral("весы ") + unit + QStringLiteral(", ")) +
            QStringLiteral("файл ") + document.fileName + QStringLiteral(": ") + document.reason +
            QStringLiteral("\r\n");
    }
    return text + QStringLiteral("Регистрации остальных весов загружены.");
}

} // namespace

ImportJob::ImportJob(Connection& connection, ScalesList& scales, Progress& progress,
                     const QString& dataFolder)
    : m_connection(connection), m_scales(scales), m_progress(progress), m_dataFolder(dataFolder)
{
}

ImportJob::Result ImportJob::run(const QDate& start, const QDate& end)
{
    Result result;
    const Download::Result downloaded = Download(m_connection, m_scales, m_progress, m_dataFolder)
                                            .DownloadRegistrations(start, end);
    result.download = downloaded;
    if (downloaded.cancelled) {
        return result;
    }

    Archive archive(m_connection, m_dataFolder);
    QString archiveError;
    // A failure to choose the target is not returned here: the import still runs, and the message
    // is given only after a successful import.
    const ArchiveTarget target = archive.importTarget(&archiveError);
    result.import = ImportWithArchive(m_connection, m_dataFolder, m_progress, target);
    result.unreadable.error = unreadableText(result.import.skipped, downloaded.unitOfDocument);
    if (result.import.cancelled || !result.import.ok()) {
        return result;
    }
    // The target's own error comes first; the import's archive error is used only when choosing
    // the target reported none.
    if (archiveError.isEmpty()) {
        archiveError = result.import.archiveError;
    }
    if (!archiveError.isEmpty()) {
        result.archive.error =
            QStringLiteral("Регистрации загружены для отчетов, но не сохранены в архиве.\r\n\r\n") +
            archiveError;
    } else if (target.kind == ArchiveTarget::Outbox) {
        result.waitingNote =
            Archive::waitingNote(archive.sendWaiting(m_progress), archive.settings().serverName());
    }
    return result;
}
