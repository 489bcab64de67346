#pragma once

#include "storage/Outcome.h"

#include <QString>

class Progress;

// Gives the pages of removed registrations back to the disk, so that the archive file shrinks
// after "Удалить записи старше…" (SQLite keeps freed pages inside the file otherwise). A file
// made with incremental vacuum frees them in steps, each its own short transaction: a stop
// keeps what is freed so far, and the collector writes in between. An older file is rebuilt
// once in that form (one VACUUM, which needs room for a copy of the file and is undone whole
// when stopped).
namespace ArchiveSpace {

struct Result : Outcome {
    qint64 bytesBefore = 0;
    qint64 bytesAfter = 0;
};

Result Reclaim(const QString& path, Progress& progress);

} // namespace ArchiveSpace
