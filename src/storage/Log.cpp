#include "storage/Log.h"

#include "storage/LocaleTexts.h"

#include <QDateTime>
#include <QFile>

namespace {
// Set once at start before the search thread exists; read-only afterwards.
QString logFilePath;
} // namespace

namespace Log {

bool startEmpty(const QString& dataFolder, QString* error)
{
    logFilePath = dataFolder + QStringLiteral("tLog.txt");
    QFile file(logFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("Не удалось создать файл журнала \"%1\": %2")
                     .arg(logFilePath, file.errorString());
        return false;
    }
    return true;
}

QString filePath() { return logFilePath; }

} // namespace Log

void WriteLog(const QString& message)
{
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
