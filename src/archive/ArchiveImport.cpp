/*
 * Fills reportTable from the data folder's registration documents and, unless the archive target
 * is None, also hands each registration to an ArchiveRecorder riding along as a companion sink;
 * the recorder is finished only after a clean, uncancelled import.
 */
#include "archive/ArchiveImport.h"

#include "registrations/RegistrationTableWriter.h"

ArchiveImportResult ImportWithArchive(Connection& connection, const QString& dataFolder,
                                      Progress& progress, const ArchiveTarget& archive,
                                      std::size_t pieceBytes)
{
    RegistrationTableWriter table(connection);
    ArchiveRecorder recorder(archive);
    std::vector<RegistrationSink*> companions;
    if (archive.kind != ArchiveTarget::None) {
        companions.push_back(&recorder);
    }
    ArchiveImportResult result;
    static_cast<RegistrationImportResult&>(result) =
        ImportRegistrations(dataFolder, progress, table, companions, pieceBytes);
    // After a stop or a fault of reportTable the user is told of that alone.
    if (companions.empty() || result.cancelled || !result.ok()) {
        return result;
    }
    // Only a whole import reaches here; the recorder's count or its error goes into the archive
    // fields, and the import's own result is left as it is.
    if (recorder.finish()) {
        result.archived = recorder.added();
    } else {
        result.archiveError = recorder.error();
    }
    return result;
}
