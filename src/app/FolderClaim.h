#pragma once

class FolderLock;
class QString;
class QWidget;

// Takes the data folder for this console before the start-up touches it. When another console
// holds it, the user chooses: open it read-only beside that console, or quit.
namespace FolderClaim {

enum class Mode {
    Own,      // this console holds the folder (or no lock can be made there: as before)
    ReadOnly, // another console holds it; this one only reads
    Quit,     // another console holds it and the user chose to quit
};

Mode claim(QWidget* parent, FolderLock& lock, const QString& folder);

} // namespace FolderClaim
