#include "storage/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace DataFolder {

namespace {

QString& overrideFolder()
{
    static QString folder;
    return folder;
}

// Creates the folder with the owner-only mode when it is missing; true when it exists after.
bool makeFolder(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), S_IRWXU) == 0 || (errno == EEXIST && QFileInfo(path).isDir())) {
        return true;
    }
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    if (error && error->isEmpty()) {
        *error = QStringLiteral("Не удалось создать папку данных \"%1\". Проверьте, что у вас есть "
                                "право записи в папку \"%2\" и на диске есть свободное место."
                                "\r\n\r\nСведения для службы поддержки: %3")
                     .arg(QDir::toNativeSeparators(path),
                          QDir::toNativeSeparators(QFileInfo(path).absolutePath()), reason);
    }
    return false;
}

// Every missing folder of the path, from the outermost in.
bool makeFolders(const QString& path, QString* error)
{
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty() || QFileInfo(clean).isDir()) {
        return true;
    }
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !makeFolders(parent, error)) {
        return false;
    }
    return makeFolder(clean, error);
}

} // namespace

QString locate(QString* error)
{
    if (!overrideFolder().isEmpty()) {
        QString folder = overrideFolder();
        if (!folder.endsWith(QLatin1Char('/'))) {
            folder += QLatin1Char('/');
        }
        makeFolders(folder, error);
        return folder;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    // The user's data location itself may not exist yet on a fresh account.
    makeFolders(folder, error);
    folder += QStringLiteral("Tovlin/");
    makeFolder(folder, error);
    folder += QStringLiteral("Kvarnel/");
    makeFolder(folder, error);
    return folder;
}

void setOverride(const QString& folder)
{
    overrideFolder() = folder;
}

bool makePrivate(QFileDevice& file)
{
    return file.setPermissions(kPrivateFile);
}

bool createPrivateFile(const QString& path)
{
    QFile file(path);
    if (file.exists()) {
        return true;
    }
    // Made by another program meanwhile: there it is all the same.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile) || file.exists();
}

} // namespace DataFolder
