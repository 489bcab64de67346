#include "storage/FileErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <optional>
#include <unistd.h>

namespace FileErrors {

namespace {

struct Cause {
    const char* text;   // the cause, after the file's name
    const char* advice; // what to do
};

const Cause kDiskFull{"на диске нет свободного места",
                      "Освободите место на диске и повторите действие."};
const Cause kNoFolder{"папка не найдена", "Проверьте путь к файлу или выберите другую папку."};
const Cause kFolderInPlace{"с таким именем уже есть папка", "Выберите другое имя файла."};
const Cause kReadOnlyFile{"файл защищен от записи",
                          "Снимите с файла защиту от записи или сохраните его под другим именем."};
const Cause kNoRight{"нет права записи в папку",
                     "Выберите другую папку или попросите администратора дать право записи в неё."};
const Cause kReadOnlyDisk{"диск доступен только для чтения", "Выберите другой диск."};

// The system text is the C library's text for an error number, in whatever language it
// speaks; it is recognised by comparing with those texts.
bool saidBySystem(const QString& systemText, std::initializer_list<int> errors)
{
    for (const int error : errors) {
        if (systemText == QString::fromLocal8Bit(std::strerror(error))) {
            return true;
        }
    }
    return false;
}

// Whether this process may write there, with its effective rights (as root too); the
// error number when it may not.
int writeDenial(const QString& path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0
               ? 0
               : errno;
}

// What the file system shows about the file and its folder, whatever the writer saw.
std::optional<Cause> causeOnDisk(const QString& path)
{
    const QFileInfo file(path);
    if (!QFileInfo(file.absolutePath()).isDir()) {
        return kNoFolder;
    }
    if (file.isDir()) {
        return kFolderInPlace;
    }
    // A file that is there is replaced, which the folder's rights allow; but a file marked
    // write-protected is kept, whatever the format.
    const int fileDenial = file.exists() ? writeDenial(path) : 0;
    if (fileDenial == EROFS) {
        return kReadOnlyDisk;
    }
    if (fileDenial != 0) {
        return kReadOnlyFile;
    }
    const int folderDenial = writeDenial(file.absolutePath());
    if (folderDenial == EROFS) {
        return kReadOnlyDisk;
    }
    if (folderDenial != 0) {
        return kNoRight;
    }
    return std::nullopt;
}

Cause causeOf(const QString& systemText)
{
    if (saidBySystem(systemText, {ENOSPC, EDQUOT})) {
        return kDiskFull;
    }
    if (saidBySystem(systemText, {EFBIG})) {
        return {"файл слишком велик для этого диска", "Выберите другой диск."};
    }
    if (saidBySystem(systemText, {EACCES, EPERM})) {
        return {"нет права записи в этот файл или его папку",
                "Выберите другую папку или проверьте права на неё."};
    }
    if (saidBySystem(systemText, {EROFS})) {
        return kReadOnlyDisk;
    }
    if (saidBySystem(systemText, {ENOENT, ENOTDIR})) {
        return kNoFolder;
    }
    if (saidBySystem(systemText, {EIO})) {
        return {"ошибка чтения или записи диска", "Проверьте диск и повторите действие."};
    }
    return {"ошибка записи на диск",
            "Проверьте диск и свободное место на нём и повторите действие."};
}

// A file being saved: a full disk, else what the file system shows, else the system's word.
Cause saveCauseOf(const QString& path, const QString& systemText)
{
    if (saidBySystem(systemText, {ENOSPC, EDQUOT})) {
        return kDiskFull;
    }
    if (const std::optional<Cause> onDisk = causeOnDisk(path)) {
        return *onDisk;
    }
    return causeOf(systemText);
}

QString text(const QString& failure, const QString& path, const Cause& cause,
             const QString& systemText)
{
    QString text = QStringLiteral("%1 \"%2\": %3. %4")
                       .arg(failure, QDir::toNativeSeparators(path), QString::fromUtf8(cause.text),
                            QString::fromUtf8(cause.advice));
    if (!systemText.trimmed().isEmpty()) {
        text += QStringLiteral("\r\n\r\nСведения для службы поддержки: ") + systemText.trimmed();
    }
    return text;
}

} // namespace

QString describe(const QString& failure, const QString& path, const QString& systemText)
{
    return text(failure, path, causeOf(systemText), systemText);
}

QString describeSave(const QString& failure, const QString& path, const QString& systemText)
{
    return text(failure, path, saveCauseOf(path, systemText), systemText);
}

QString describeSave(const QString& failure, const QString& path, int error)
{
    return describeSave(failure, path,
                        error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error)));
}

QString refusal(const QString& failure, const QString& path)
{
    const std::optional<Cause> cause = causeOnDisk(path);
    return cause ? text(failure, path, *cause, QString()) : QString();
}

} // namespace FileErrors
