#include "storage/WriteBatch.h"

#include "storage/Connection.h"
#include "storage/Progress.h"
#include "storage/RunAside.h"

#include <sqlite3.h>

WriteBatch::WriteBatch(Connection& connection, Progress& progress)
    : m_connection(connection), m_progress(progress)
{
    sqlite3* handle = m_connection.sqliteHandle();
    m_open = handle != nullptr && sqlite3_get_autocommit(handle) != 0 &&
             sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

WriteBatch::~WriteBatch()
{
    QString ignored;
    commit(&ignored);
}

bool WriteBatch::commit(QString* error)
{
    if (!m_open) {
        return true;
    }
    m_open = false;
    sqlite3* handle = m_connection.sqliteHandle();
    const bool committed = RunAside<bool>(
        [handle] { return sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK; },
        [this] { m_progress.KeepAnswering(); });
    if (!committed) {
        *error = m_connection.describeHandleError();
        sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return committed;
}
