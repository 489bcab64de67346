#pragma once

#include <QString>
#include <QTemporaryDir>

// A real, small file system (tmpfs) mounted on a temporary folder for one test, so that a
// full disk is a real "No space left on device". Mounting needs root; without it the disk is
// not usable and `why()` says so (the test then skips). Unmounted by the destructor.
class SmallDisk {
public:
    // Mounted on `folder`, or on a temporary folder of its own when none is given.
    explicit SmallDisk(qint64 bytes, const QString& folder = QString());
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool usable() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_path; }

    // Fills the disk with a file of its own until at most `bytes` stay free.
    bool leaveFree(qint64 bytes);
    // Removes that filling again.
    void unfill();

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
    QString m_why;
};
