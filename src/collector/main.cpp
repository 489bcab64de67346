// kvarnel-collector: collects the chosen units' registrations into the archive without a
// window, on a schedule or once.
#include "collector/CollectorCommandLine.h"
#include "collector/CollectorLog.h"
#include "collector/CollectorLoop.h"
#include "collector/CollectorStatus.h"
#include "collector/StopProgress.h"
#include "collector/StopSignal.h"
#include "storage/DataFolder.h"
#include "storage/FolderLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

namespace {

// Status 2, for a wrong command line, comes from CollectorCommandLine::answer and so is not listed
// here.
enum ExitStatus { kDone = 0, kFailed = 1, kHeldByOther = 3 };

void printError(const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

// One collector per data folder: two would ask the same units twice and race on their state.
bool claimFolder(FolderLock& lock, const QString& folder, int* exitStatus)
{
    // Taken lets the collector go on. HeldByOther names the holder. Unavailable falls through to
    // the message about the lock file.
    switch (lock.acquire()) {
    case FolderLock::Outcome::Taken: return true;
    case FolderLock::Outcome::HeldByOther: {
        const FolderLock::Holder holder = lock.holder();
        // The holder is described from what is known: the program's name and the host are added
        // only when they are not empty.
        QString who = QStringLiteral("процесс %1").arg(holder.pid);
        if (!holder.program.isEmpty()) {
            who = QStringLiteral("программа «%1», ").arg(holder.program) + who;
        }
        if (!holder.host.isEmpty()) {
            who += QStringLiteral(" на компьютере «%1»").arg(holder.host);
        }
        printError(QStringLiteral("С папкой данных \"%1\" уже работает другой сборщик (%2). "
                                  "Второй не запускается; остановите первый "
                                  "(systemctl --user stop kvarnel-collector) или укажите другую "
                                  "папку параметром --data-dir.")
                       .arg(QDir::toNativeSeparators(folder), who));
        *exitStatus = kHeldByOther;
        return false;
    }
    case FolderLock::Outcome::Unavailable: break;
    }
    printError(QStringLiteral("Не удалось создать файл блокировки \"%1\": проверьте право записи в "
                              "папку данных и свободное место на диске.")
                   .arg(QDir::toNativeSeparators(lock.filePath())));
    *exitStatus = kFailed;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    // Every argument, argv[0] included, is decoded with the local 8-bit encoding; the parser takes
    // the first one as the program's name.
    for (int index = 0; index < argc; ++index) {
        arguments << QString::fromLocal8Bit(argv[index]);
    }
    const CollectorCommandLine::Request request = CollectorCommandLine::parse(arguments);
    using Action = CollectorCommandLine::Request::Action;
    // These are answered before any data folder or lock is touched, so they work even when the
    // data folder is unusable.
    if (request.action == Action::ShowHelp || request.action == Action::ShowVersion ||
        request.action == Action::Fail) {
        return CollectorCommandLine::answer(request, QStringLiteral(KVARNEL_VERSION_TEXT));
    }

    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tovlin"));
    QCoreApplication::setApplicationName(QStringLiteral("Kvarnel"));
    // The override is set before locate, so --data-dir decides which folder is found.
    DataFolder::setOverride(request.dataFolder);
    QString folderError;
    const QString folder = DataFolder::locate(&folderError);
    if (!folderError.isEmpty()) {
        printError(folderError);
        return kFailed;
    }
    // --status only reads, so it takes no lock and can run beside a working collector.
    if (request.action == Action::Status) {
        return CollectorStatus::print(folder);
    }

    // The lock lives until main returns, covering the single cycle or the whole event loop.
    FolderLock lock(folder, FolderLock::Role::Collector);
    int exitStatus = kDone;
    if (!claimFolder(lock, folder, &exitStatus)) {
        return exitStatus;
    }
    // The handlers are installed before any cycle, so a stop during --once reaches the cycle
    // through StopProgress.
    StopSignal stop;
    StopProgress progress;
    CollectorLoop loop(folder, request.intervalMinutes, progress, stop);
    if (request.action == Action::Once) {
        // --once runs the cycle directly, without the event loop, and exits 0 when collection is
        // switched off, since runOnce gives true then.
        return loop.runOnce() ? kDone : kFailed;
    }
    CollectorLog::write(QStringLiteral("сборщик запущен, папка данных \"%1\"")
                            .arg(QDir::toNativeSeparators(folder)));
    // finished is emitted after a stop signal and quits the event loop; exec then returns and the
    // stop is logged.
    QObject::connect(&loop, &CollectorLoop::finished, &application, &QCoreApplication::quit);
    loop.start();
    application.exec();
    CollectorLog::write(QStringLiteral("сборщик остановлен"));
    // A loop ended by a signal still gives 0.
    return kDone;
}
