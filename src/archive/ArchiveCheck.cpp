#include "archive/ArchiveCheck.h"

#include "archive/ArchiveFile.h"
#include "storage/Aside.h"
#include "storage/DatabaseErrors.h"
#include "storage/IntegrityCheck.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <mutex>
#include <set>
#include <tuple>

namespace {

// A file is its device and inode; its birth time tells a new file from a removed one whose
// inode it was given.
using FileIdentity = std::tuple<quint64, quint64, qint64, quint32>;

bool identify(const QString& path, FileIdentity* identity)
{
    struct statx status {};
    if (statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_INO | STATX_BTIME, &status) !=
            0 ||
        (status.stx_mask & STATX_BTIME) == 0) {
        // Without a birth time a file is not known again: it is checked each time.
        return false;
    }
    *identity = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino,
                 status.stx_btime.tv_sec, status.stx_btime.tv_nsec};
    return true;
}

// The files found sound in this run. A damaged one is not kept: once moved aside, the new
// file in its place is checked afresh.
std::mutex soundFilesMutex;
std::set<FileIdentity> soundFiles;

bool known(const FileIdentity& identity)
{
    const std::lock_guard<std::mutex> lock(soundFilesMutex);
    return soundFiles.count(identity) > 0;
}

void remember(const FileIdentity& identity)
{
    const std::lock_guard<std::mutex> lock(soundFilesMutex);
    soundFiles.insert(identity);
}

QString check(const QString& path)
{
    sqlite3* db = nullptr;
    QString error;
    // Read-write: a journal left by an interrupted import is rolled back before the check.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        error = DatabaseErrors::describe(db, path);
    } else {
        sqlite3_busy_timeout(db, ArchiveFile::kBusyTimeoutMs);
        QString findings;
        const int code = IntegrityCheck::Run(db, &findings);
        if (code == SQLITE_CORRUPT) {
            error = QStringLiteral("Файл архива %1 поврежден: проверка SQLite нашла в нем ошибки. "
                                   "Файл не изменен, регистрации в архив не сохраняются и из "
                                   "него не удаляются. Закройте программу и перенесите файл в "
                                   "другую папку, сохранив его для службы поддержки: программа "
                                   "создаст новый архив.\r\n\r\nСведения для службы поддержки: ")
                        .arg(QDir::toNativeSeparators(path)) +
                    findings;
        } else if (code != SQLITE_OK) {
            error = DatabaseErrors::describe(code, findings, path);
        }
    }
    sqlite3_close(db);
    return error;
}

} // namespace

namespace ArchiveCheck {

bool BeforeWriting(const QString& path, QString* error)
{
    FileIdentity identity;
    const bool identified = identify(path, &identity);
    if (identified && known(identity)) {
        return true;
    }
    const QString found = RunAside([&path] { return check(path); });
    if (!found.isEmpty()) {
        *error = found;
        return false;
    }
    if (identified) {
        remember(identity);
    }
    return true;
}

} // namespace ArchiveCheck
