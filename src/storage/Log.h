#pragma once

#include <QString>

// The plain-text log "tLog.txt" in the data folder: the network search's steps, and a line when
// the archive is converted to a newer version.
namespace Log {

// Points the log at the file in the given folder and truncates it. Called once at start,
// before any thread may log. Returns false with the reason when the file cannot be created.
bool startEmpty(const QString& dataFolder, QString* error);

QString filePath();

} // namespace Log

// Appends one line: local short date, a blank, local long time, a blank, the message, CR LF.
// The file is opened and closed per call; a failure loses the line silently.
void WriteLog(const QString& message);
