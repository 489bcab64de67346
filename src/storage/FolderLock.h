#pragma once

#include <QLockFile>
#include <QString>

// One program of each role per data folder. The console empties the report tables and the log
// and compacts the database when it starts, so a second console on the same folder would wipe
// the first one's work; the collector shares the folder with one console around the clock. So
// each role has a lock file of its own in the folder ("console.lock", "collector.lock"): a
// console and a collector coexist, two of one role do not. The file holds the owner's process
// id, computer and program name; a lock left by a process that has ended is taken over.
class FolderLock {
public:
    enum class Role { Console, Collector };
    enum class Outcome {
        Taken,       // this program holds the folder for its role
        HeldByOther, // a running program of the same role holds it (holder() says which)
        Unavailable, // no lock file can be made there (a read-only folder, for instance)
    };
    struct Holder {
        qint64 pid = 0;
        QString host;    // empty when it is this computer
        QString program; // the program's name as it wrote it
    };

    FolderLock(const QString& folder, Role role);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Tries once, without waiting.
    Outcome acquire();
    bool held() const;
    // Who holds the folder for this role; meaningful after HeldByOther.
    Holder holder() const;
    QString filePath() const { return m_path; }

    static QString fileName(Role role);

private:
    QString m_path;
    QLockFile m_file;
};
