#pragma once

#include <QString>

// File faults in the user's words: what failed on which file, the likely cause and what to
// do, with the system's own text after it for support. The cause is judged from the file
// system as it stands (a missing folder, a folder in the file's place, a write-protected file,
// a folder without the right to write) and from the system's error (a full disk), so that
// every writer of every format names the same cause in the same words.
namespace FileErrors {

// `failure` says what did not work ("Не удалось сохранить файл"); `systemText` is the text
// the system gave (QFileDevice::errorString()).
QString describe(const QString& failure, const QString& path, const QString& systemText);

// The same from an error number of the C library.
QString describe(const QString& failure, const QString& path, int error);

// Before writing `path`: the fault that would stop a save there, or an empty text.
QString refusal(const QString& failure, const QString& path);

} // namespace FileErrors
