/*
 * Keeps one log path for the whole process. startEmpty fixes the path and truncates the file, and
 * filePath hands the path out. WriteLog reopens that file for append on every call, so no handle
 * stays open between lines and no other state is shared.
 */
#include "storage/Log.h"

#include "storage/DataFolder.h"
#include "text/LocaleTexts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {
// Set once at start before the search thread exists; read-only afterwards.
QString logFilePath;
} // namespace

namespace Log {

bool startEmpty(const QString& dataFolder, QString* error)
{
    // The path is stored before the open, so it stays set even when the open below fails; WriteLog
    // then tries the same file on each later call.
    logFilePath = dataFolder + QStringLiteral("tLog.txt");
    QFile file(logFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, DataFolder::kPrivateFile)) {
        *error = QStringLiteral("Не удалось создать файл журнала \"%1\". Проверьте, что у вас "
                                "есть право записи в папку \"%2\" и на диске есть свободное "
                                "место.\r\n\r\nСведения для службы поддержки: %3")
                     .arg(QDir::toNativeSeparators(logFilePath),
                          QDir::toNativeSeparators(dataFolder), file.errorString());
        return false;
    }
    DataFolder::makePrivate(file);
    return true;
}

QString filePath()
{
    return logFilePath;
}

} // namespace Log

void WriteLog(const QString& message)
{
    // Before startEmpty has run the path is empty, and every message is dropped here without
    // touching any file.
    if (logFilePath.isEmpty()) {
        return;
    }
    QFile file(logFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return;
    }
    const QString line = LocaleTexts::dateTimeText(QDateTime::currentDateTime()) +
                         QLatin1Char(' ') + message + QStringLiteral("\r\n");
    // Every message the program logs is plain ASCII; the date texts follow the locale.
    file.write(line.toLocal8Bit());
}
