/*
 * Mounts a size-limited tmpfs over a folder so that tests meet a genuinely full disk, and fills it
 * to an exact margin of free space with one file. Mounting and unmounting run the mount tools as
 * child processes.
 */
#include "SmallDisk.h"

#include <QFile>
#include <QProcess>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    process.start(program, arguments);
    // Only the error output is kept, as the reason. A run that takes longer than 10 s counts as
    // failed.
    const bool finished = process.waitForFinished(10000);
    *output = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

SmallDisk::SmallDisk(qint64 bytes, const QString& folder)
    : m_path(folder.isEmpty() ? m_dir.path() : folder)
{
    if (::geteuid() != 0) {
        m_why = QStringLiteral("mounting a small file system needs root");
        return;
    }
    QString output;
    m_mounted = run(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=%1").arg(bytes), QStringLiteral("kvarnel-test"), path()},
                    &output);
    if (!m_mounted) {
        m_why = QStringLiteral("mount failed: ") + output;
    }
}

SmallDisk::~SmallDisk()
{
    if (m_mounted) {
        QString output;
        // A lazy unmount detaches the file system even while files on it are still open.
        run(QStringLiteral("umount"), {QStringLiteral("-l"), path()}, &output);
    }
}

bool SmallDisk::leaveFree(qint64 bytes)
{
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(path()).constData(), &disk) != 0) {
        return false;
    }
    // For example, with 1048576 bytes free and bytes = 4096, the loop writes 1044480 bytes in
    // 4096-byte blocks. It stops early if a write fails.
    const qint64 available =
        static_cast<qint64>(disk.f_bavail) * static_cast<qint64>(disk.f_frsize);
    if (available <= bytes) {
        return true;
    }
    QFile filling(path() + QStringLiteral("/.filling"));
    if (!filling.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return false;
    }
    const QByteArray block(4096, 'x');
    for (qint64 left = available - bytes; left > 0; left -= block.size()) {
        if (filling.write(block.constData(), qMin<qint64>(left, block.size())) <= 0) {
            break;
        }
    }
    return filling.flush();
}

void SmallDisk::unfill()
{
    QFile::remove(path() + QStringLiteral("/.filling"));
}
