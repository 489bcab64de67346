#pragma once

#include <QString>

// The per-user folder that holds the database, the log and the exchanged documents.
namespace DataFolder {

// Finds the folder, creating "Tovlin" and "Kvarnel" under the user's data location when
// missing. A folder that cannot be created is not reported here: the log creation that
// follows fails and says why. The result always ends with a separator.
QString locate();

} // namespace DataFolder
