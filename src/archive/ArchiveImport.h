#pragma once

#include "archive/ArchiveRecorder.h"
#include "registrations/RegistrationImport.h"

class Connection;
class Progress;

// An import into reportTable with the archive beside it. When the archive cannot keep the
// registrations, reportTable is filled all the same and `archiveError` says why.
struct ArchiveImportResult : RegistrationImportResult {
    qint64 archived = 0; // registrations new to the archive, or waiting there for the server
    QString archiveError;
};

// Imports the data folder's registration documents into reportTable (the main sink) and the
// archive target (a companion, passing over weighings it holds already): what the import
// drops or stops, the archive drops too.
ArchiveImportResult
ImportWithArchive(Connection& connection, const QString& dataFolder, Progress& progress,
                  const ArchiveTarget& archive,
                  std::size_t pieceBytes = RegistrationDocument::kDefaultPieceBytes);
