#include "archive/ArchiveBackup.h"

#include "archive/ArchiveHandle.h"
#include "storage/DatabaseErrors.h"
#include "storage/Progress.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Pages a step copies: about a megabyte, so the bar and the window move between steps.
constexpr int kPagesPerStep = 256;
constexpr int kBarSteps = 100;

QString notSaved(const QString& reason)
{
    return QStringLiteral("Копия архива не сохранена. ") + reason;
}

// Copies page after page; the fault, read where it happened, names the file it concerns.
Outcome copy(const QString& source, const QString& part, Progress& progress)
{
    Outcome outcome;
    // Read-write: a journal left by an interrupted import is rolled back, not copied around.
    const ArchiveHandle from(source, SQLITE_OPEN_READWRITE);
    if (!from.opened()) {
        outcome.error = notSaved(DatabaseErrors::describe(from.get(), source));
        return outcome;
    }
    const ArchiveHandle to(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!to.opened()) {
        outcome.error = notSaved(DatabaseErrors::describe(to.get(), part));
        return outcome;
    }
    sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (backup == nullptr) {
        outcome.error = notSaved(DatabaseErrors::describe(to.get(), part));
        return outcome;
    }
    int status = SQLITE_OK;
    // A lock held elsewhere gets some five seconds; then it is the fault reported.
    int waits = 0;
    while (status == SQLITE_OK ||
           ((status == SQLITE_BUSY || status == SQLITE_LOCKED) && waits++ < 100)) {
        if (progress.Cancelled()) {
            outcome.cancelled = true;
            break;
        }
        status = sqlite3_backup_step(backup, kPagesPerStep);
        const int total = sqlite3_backup_pagecount(backup);
        if (total > 0) {
            const qint64 done = total - sqlite3_backup_remaining(backup);
            progress.AdvanceProgress(static_cast<int>(done * kBarSteps / total));
        }
        if (status == SQLITE_BUSY || status == SQLITE_LOCKED) {
            sqlite3_sleep(50);
        }
    }
    // The step's fault is the backup's until it is finished: finishing puts it on the copy's
    // handle, where it is read at once.
    const int finished = sqlite3_backup_finish(backup);
    if (!outcome.cancelled && (status != SQLITE_DONE || finished != SQLITE_OK)) {
        const int code = sqlite3_extended_errcode(to.get());
        // Damage is the source's; room, rights and writing are the copy's.
        const int primary = code & 0xFF;
        const bool sourceFault = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
        outcome.error = notSaved(DatabaseErrors::describe(
            code, QString::fromUtf8(sqlite3_errmsg(to.get())), sourceFault ? source : part));
    }
    return outcome;
}

} // namespace

namespace ArchiveBackup {

Outcome Save(const QString& source, const QString& target, Progress& progress)
{
    // Beside the target, so that the finished copy takes its place in one rename.
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    progress.BeginProgress(kBarSteps, QStringLiteral("Сохранение копии архива"));
    Outcome outcome = copy(source, part, progress);
    if (outcome.ok() && !outcome.cancelled &&
        std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) !=
            0) {
        outcome.error = notSaved(QStringLiteral("Не удалось записать файл \"%1\". Проверьте, что "
                                                "папка доступна для записи.\r\n\r\nСведения "
                                                "для службы поддержки: %2")
                                     .arg(QDir::toNativeSeparators(target),
                                          QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!outcome.ok() || outcome.cancelled) {
        QFile::remove(part);
        QFile::remove(part + QStringLiteral("-journal"));
    }
    progress.EndProgress();
    return outcome;
}

} // namespace ArchiveBackup
