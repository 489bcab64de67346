#pragma once

#include <QString>

// File faults in the user's words: what failed on which file, the likely cause and what to
// do, with the system's own text after it for support.
namespace FileErrors {

// `failure` says what did not work ("Не удалось сохранить файл"); `systemText` is the text
// the system gave (QFileDevice::errorString()).
QString describe(const QString& failure, const QString& path, const QString& systemText);

// A file that could not be saved at `path`: the cause judged from the system's error (a full
// disk) and from the file system as it stands (a missing folder, a folder in the file's place,
// a write-protected file, a folder without the right to write), so that every writer of every
// format names the same cause in the same words.
QString describeSave(const QString& failure, const QString& path, const QString& systemText);
// The same from an error number of the C library.
QString describeSave(const QString& failure, const QString& path, int error);

// Before saving `path`: the fault that would stop the save there, or an empty text.
QString refusal(const QString& failure, const QString& path);

} // namespace FileErrors
