/*
 * Opens a transaction only when the connection is in autocommit mode, so a batch made inside a
 * caller's transaction stays closed and its commit returns true at once. Commit, or the destructor
 * when commit was not called, ends an open batch exactly once.
 */
#include "storage/WriteBatch.h"

#include "storage/Connection.h"

#include <sqlite3.h>

WriteBatch::WriteBatch(Connection& connection) : m_connection(connection)
{
    const Connection::Lease lease = m_connection.lease();
    m_open = lease && sqlite3_get_autocommit(lease.get()) != 0 &&
             sqlite3_exec(lease.get(), "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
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
    // Cleared before the commit is tried, so a later commit or the destructor does not run COMMIT
    // again after a failure.
    m_open = false;
    Connection::Lease lease = m_connection.lease();
    sqlite3* handle = lease.get();
    const bool committed = lease.aside([handle] {
        return sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    });
    if (!committed) {
        *error = lease.describeError();
        sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return committed;
}
