#pragma once

#include <QString>

class QWidget;

// Opens "Help.chm" from the program's folder with the desktop's handler for such files.
namespace HelpCommand {

QString helpFilePath();

// Shows a message instead when the file is missing or nothing can open it.
void open(QWidget* parent);

} // namespace HelpCommand
