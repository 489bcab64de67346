/*
 * Attaches the archive file to an open SQLite connection under the schema name "archive", and
 * detaches it on detach() or on destruction. The path is bound as a parameter rather than spliced
 * into the SQL. On failure, attached() stays false and error() holds the connection's message.
 */
#pragma once

#include <QString>

#include <sqlite3.h>

// The archive file attached to a connection as "archive" for as long as this lives. Attach
// outside any transaction.
class AttachedArchive {
public:
    AttachedArchive(sqlite3* db, const QString& path) : m_db(db)
    {
        sqlite3_stmt* attach = nullptr;
        const QByteArray name = path.toUtf8();
        if (sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS archive", -1, &attach, nullptr) ==
            SQLITE_OK) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so `name` need not outlive the
            // statement.
            sqlite3_bind_text(attach, 1, name.constData(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
            m_attached = sqlite3_step(attach) == SQLITE_DONE;
        }
        if (!m_attached) {
            m_error = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(attach);
    }
    ~AttachedArchive() { detach(); }
    AttachedArchive(const AttachedArchive&) = delete;
    AttachedArchive& operator=(const AttachedArchive&) = delete;

    bool attached() const { return m_attached; }
    const QString& error() const { return m_error; }
    void detach()
    {
        // The flag makes detach() run at most once, so the destructor's call does nothing after an
        // explicit one.
        if (m_attached) {
            sqlite3_exec(m_db, "DETACH DATABASE archive", nullptr, nullptr, nullptr);
            m_attached = false;
        }
    }

private:
    sqlite3* m_db;
    bool m_attached = false;
    QString m_error;
};
