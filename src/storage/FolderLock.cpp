#include "storage/FolderLock.h"

#include <QSysInfo>

FolderLock::FolderLock(const QString& folder, Role role)
    : m_path(folder + fileName(role)), m_file(m_path)
{
    // The owner holds the folder for as long as it runs, so age says nothing: only a lock
    // whose process has ended is stale.
    m_file.setStaleLockTime(0);
}

FolderLock::~FolderLock() = default;

QString FolderLock::fileName(Role role)
{
    return role == Role::Console ? QStringLiteral("console.lock")
                                 : QStringLiteral("collector.lock");
}

FolderLock::Outcome FolderLock::acquire()
{
    if (m_file.isLocked()) {
        return Outcome::Taken;
    }
    if (m_file.tryLock(0)) {
        return Outcome::Taken;
    }
    return m_file.error() == QLockFile::LockFailedError ? Outcome::HeldByOther
                                                        : Outcome::Unavailable;
}

bool FolderLock::held() const
{
    return m_file.isLocked();
}

FolderLock::Holder FolderLock::holder() const
{
    Holder holder;
    QString host;
    if (!m_file.getLockInfo(&holder.pid, &host, &holder.program)) {
        return holder;
    }
    if (host != QSysInfo::machineHostName()) {
        holder.host = host;
    }
    return holder;
}
