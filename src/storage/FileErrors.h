#pragma once

#include <QString>

// File faults in the user's words: what failed on which file, the likely cause and what to
// do, with the system's own text after it for support.
namespace FileErrors {

// `failure` says what did not work ("Не удалось сохранить файл"); `systemText` is the text
// the system gave (QFileDevice::errorString()).
QString describe(const QString& failure, const QString& path, const QString& systemText);

} // namespace FileErrors
