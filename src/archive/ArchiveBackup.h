#pragma once

#include "storage/Outcome.h"

#include <QString>

class Progress;

// A copy of the archive file that stands on its own. A plain file copy taken while an import
// is cut short (its journal beside the file) holds half-written pages; SQLite's backup reads
// the archive as a database instead: a journal left behind is rolled back first, and the copy
// holds every committed registration and nothing else.
namespace ArchiveBackup {

// Copies `source` to `target` (replacing it once the copy is whole; a stopped or failed copy
// leaves no file behind). The bar follows the pages copied; a stop is a cancelled outcome.
Outcome Save(const QString& source, const QString& target, Progress& progress);

} // namespace ArchiveBackup
