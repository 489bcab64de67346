/*
 * Shrinks the archive file by giving its free pages back to the disk, and reports the file's size
 * before and after. Reclaim reads the auto_vacuum mode. A file not yet in incremental mode is
 * converted by one VACUUM run on an Aside thread. Otherwise incremental_vacuum runs in steps of
 * kStepPages until the freelist is empty, with progress reported and a stop checked before each
 * step.
 */
#include "archive/ArchiveSpace.h"

#include "archive/ArchiveHandle.h"
#include "storage/Aside.h"
#include "storage/Progress.h"

#include <QFileInfo>

namespace {

// 4 MB a step at the default page size: short enough for the collector's wait.
constexpr int kStepPages = 1024;
constexpr qint64 kIncremental = 2; // PRAGMA auto_vacuum's value for incremental

qint64 fileBytes(const QString& path)
{
    return QFileInfo(path).size();
}

// The one-time rebuild in the incremental form, away from the window; a stop interrupts it,
// and SQLite undoes it whole.
bool rebuild(const ArchiveHandle& file, Progress& progress)
{
    Aside<bool> vacuum([&file] {
        return sqlite3_exec(file.get(), "PRAGMA auto_vacuum = INCREMENTAL", nullptr, nullptr,
                            nullptr) == SQLITE_OK &&
               sqlite3_exec(file.get(), "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK;
    });
    // The wait's callback keeps the window answering; on a stop, sqlite3_interrupt aborts the
    // VACUUM, so the result comes back false.
    vacuum.wait([&] {
        progress.KeepAnswering();
        if (progress.Cancelled()) {
            sqlite3_interrupt(file.get());
        }
    });
    return vacuum.result();
}

} // namespace

namespace ArchiveSpace {

Result Reclaim(const QString& path, Progress& progress)
{
    Result result;
    result.bytesBefore = fileBytes(path);
    const ArchiveHandle file(path);
    // A negative mode, from a failed open or a failed read, ends the call with the file's fault
    // and leaves the progress untouched.
    const qint64 mode = file.opened() ? file.single("PRAGMA auto_vacuum") : -1;
    if (mode < 0) {
        result.error = file.fault();
        return result;
    }
    progress.BeginJob();
    // A stop before any work is a cancel without an error.
    if (progress.Cancelled()) {
        result.cancelled = true;
    } else if (mode != kIncremental) {
        progress.BeginProgress(0, QStringLiteral("Перестройка файла архива..."));
        if (!rebuild(file, progress)) {
            // After a failed rebuild, a stop counts as cancelled with no error; any other failure
            // carries the file's fault.
            result.cancelled = progress.Cancelled();
            result.error = result.cancelled ? QString() : file.fault();
        }
        progress.EndProgress();
    } else {
        const qint64 total = file.single("PRAGMA freelist_count");
        progress.BeginProgress(static_cast<int>(std::min<qint64>(total, INT_MAX)),
                               QStringLiteral("Освобождение места в файле архива..."));
        const QByteArray step =
            QByteArrayLiteral("PRAGMA incremental_vacuum(") + QByteArray::number(kStepPages) + ')';
        // The freelist count re-read after each step drives the progress. With 3000 free pages:
        // after the first step 1976 are left and progress shows 1024, then 952 left and 2048, then
        // 0 left and 3000. A negative count, from a failed read, ends the loop with the fault.
        for (qint64 left = total; left != 0;) {
            if (progress.Cancelled()) {
                result.cancelled = true;
                break;
            }
            if (left < 0 || sqlite3_exec(file.get(), step.constData(), nullptr, nullptr, nullptr) !=
                                SQLITE_OK) {
                result.error = file.fault();
                break;
            }
            left = file.single("PRAGMA freelist_count");
            progress.AdvanceProgress(static_cast<int>(std::min<qint64>(total - left, INT_MAX)));
        }
        progress.EndProgress();
    }
    progress.EndJob();
    result.bytesAfter = fileBytes(path);
    return result;
}

} // namespace ArchiveSpace
