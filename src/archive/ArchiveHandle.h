#pragma once

#include "archive/ArchiveFile.h"
#include "storage/DatabaseErrors.h"
#include "storage/SqliteStatement.h"

#include <QFile>
#include <QString>

#include <sqlite3.h>

// A connection of its own to the archive file (or a file beside it), waiting for another
// program's transaction as every connection to the archive does; closed on every way out.
class ArchiveHandle {
public:
    explicit ArchiveHandle(const QString& path, int flags = SQLITE_OPEN_READWRITE) : m_path(path)
    {
        m_opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) ==
                   SQLITE_OK;
        if (m_db != nullptr) {
            sqlite3_busy_timeout(m_db, ArchiveFile::kBusyTimeoutMs);
        }
    }
    ~ArchiveHandle() { sqlite3_close(m_db); }
    ArchiveHandle(const ArchiveHandle&) = delete;
    ArchiveHandle& operator=(const ArchiveHandle&) = delete;

    sqlite3* get() const { return m_db; }
    bool opened() const { return m_opened; }
    // SQLite's text of the last fault; SQLite gives no connection at all only without memory.
    QString errorText() const
    {
        return m_db != nullptr ? QString::fromUtf8(sqlite3_errmsg(m_db))
                               : QStringLiteral("недостаточно памяти");
    }

    // The last fault in the user's words, naming the file.
    QString fault() const { return DatabaseErrors::describe(m_db, m_path); }
    // The first column of the first row of a statement; -1 when there is none.
    qint64 single(const char* sql) const { return SingleInteger(m_db, sql); }

private:
    QString m_path;
    sqlite3* m_db = nullptr;
    bool m_opened = false;
};
