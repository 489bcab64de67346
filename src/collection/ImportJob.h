#pragma once

#include "archive/ArchiveImport.h"
#include "storage/Outcome.h"

#include <QDate>
#include <QString>

class Connection;
class Progress;
class ScalesList;

// The road of a download, as one job without any window: the ticked units' registrations of
// a period saved as documents, imported into reportTable and the archive, and what waits for
// the archive's server sent to it. Its result says, in the order the user is to hear it,
// what each stage did; the window (or a program without one) only shows it.
class ImportJob {
public:
    struct Result {
        // error: documents that could not be saved, rows that could not be written (the
        // import goes on). cancelled: stopped during the download; nothing was imported.
        Outcome download;
        // error: reportTable could not be filled, which is then empty. cancelled: stopped
        // during the import; reportTable is empty.
        ArchiveImportResult import;
        // error: the documents passed over, naming the unit each came from.
        Outcome unreadable;
        // error: why the archive did not keep the registrations that reportTable holds.
        Outcome archive;
        // For the status line: registrations left waiting for the archive's server.
        QString waitingNote;
    };

    ImportJob(Connection& connection, ScalesList& scales, Progress& progress,
              const QString& dataFolder);

    Result run(const QDate& start, const QDate& end);

private:
    Connection& m_connection;
    ScalesList& m_scales;
    Progress& m_progress;
    QString m_dataFolder;
};
