#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// "Справка": the manual opens as "Help.chm" with the desktop's viewer for such files where the
// desktop has one, and otherwise as the same pages in the program's own viewer.
//
// Where the help is: beside the program in the build tree (bin/Help.chm, bin/help/index.html),
// or, installed, in ../share/kvarnel/help relative to the program's folder.
namespace HelpCommand {

// The folder the help is looked for from: the program's own, unless tests set another.
QString programFolder();
void setProgramFolder(const QString& folder); // empty: the program's own again

// The folders that may hold the manual, in the order they are tried.
QStringList helpFolders();

// The Help.chm that the command opens: the first that exists, else the one beside the program.
QString helpFilePath();

// The folder whose index.html is the manual's contents page; empty when there is none.
QString pagesFolder();

// The desktop entry (e.g. "xchm.desktop") of the application the desktop associates with CHM
// files, by the freedesktop.org rules: the mimeapps.list files of the user and the
// system (defaults and added associations, less removed ones), then the mimeinfo.cache of
// every applications folder. Only an entry whose file exists counts; empty when none does.
QString chmHandler();

// Tests: act as if the desktop had no viewer for CHM files (true), or look again (false).
void setIgnoreChmHandler(bool ignore);

// Opens the manual: Help.chm with its desktop handler when there is one (and also when the
// built-in pages are missing, as the last chance), else the built-in viewer at `page` (a file
// name such as "scales.html"; the contents page when empty); a message says why when neither
// can be shown.
void open(QWidget* parent, const QString& page = QString());

} // namespace HelpCommand
