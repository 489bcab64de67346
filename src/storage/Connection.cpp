#include "storage/Connection.h"

#include "storage/DatabaseErrors.h"
#include "storage/IntegrityCheck.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <sqlite3.h>

// The unique suffix keeps this connection's entry in Qt's named registry apart from any other
// connection's.
Connection::Connection() : m_name(QStringLiteral("kvarnel-") + QUuid::createUuid().toString()) {}

Connection::~Connection()
{
    close();
    // Closed first, then the named entry is dropped from Qt's registry.
    QSqlDatabase::removeDatabase(m_name);
}

bool Connection::open(const QString& folder, QString* error, QString* vacuumError)
{
    // A reopen reuses the registry entry; passing false looks it up without opening it.
    QSqlDatabase db = QSqlDatabase::contains(m_name)
                          ? QSqlDatabase::database(m_name, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_filePath = folder + QString::fromLatin1(kFileName);
    db.setDatabaseName(m_filePath);
    // Read-only appends the flag, giving "QSQLITE_BUSY_TIMEOUT=1000;QSQLITE_OPEN_READONLY".
    db.setConnectOptions(QString::fromLatin1(kConnectOptions) +
                         (m_readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    if (!db.open()) {
        *error = describe(db.lastError());
        return false;
    }
    m_open = true;
    const char* statements[] = {"PRAGMA synchronous=NORMAL", "PRAGMA locking_mode=NORMAL",
                                "PRAGMA journal_mode=DELETE"};
    for (const char* statement : statements) {
        if (!exec(QString::fromLatin1(statement), error)) {
            close();
            return false;
        }
    }
    // Compaction keeps only what it can read and drops the rest for good: a damaged file is
    // left as it is, for a recovery, and the window does not work on it.
    QString findings;
    const int check = IntegrityCheck::Run(lease().get(), &findings);
    if (check != SQLITE_OK) {
        *error = DatabaseErrors::describe(check, findings, m_filePath);
        close();
        return false;
    }
    // The compaction writes the file, so a read-only connection stops after the check.
    if (m_readOnly) {
        return true;
    }
    // Compaction needs room for a second copy of the file; on a nearly full disk it fails
    // while the database itself is fine, so the window goes on with it.
    QSqlQuery vacuum(db);
    if (!vacuum.exec(QStringLiteral("VACUUM"))) {
        const QSqlError failure = vacuum.lastError();
        // The mask keeps the primary code of an extended one: SQLITE_BUSY_SNAPSHOT (517) becomes
        // SQLITE_BUSY (5).
        const int code = DatabaseErrors::codeOf(failure) & 0xFF;
        // A file that is no database or is locked is not usable at all.
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_BUSY ||
            code == SQLITE_LOCKED) {
            *error = describe(failure);
            close();
            return false;
        }
        // Any other failure, such as SQLITE_FULL, leaves the connection open and open() still
        // returns true.
        if (vacuumError) {
            *vacuumError = describe(failure);
        }
    }
    return true;
}

bool Connection::openToRead(const QString& folder, int busyTimeoutMs, QString* error)
{
    QSqlDatabase db = QSqlDatabase::contains(m_name)
                          ? QSqlDatabase::database(m_name, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    // m_readOnly stays true afterwards, so a later open() on this object also opens read-only and
    // skips compaction.
    m_readOnly = true;
    m_filePath = folder + QString::fromLatin1(kFileName);
    db.setDatabaseName(m_filePath);
    // The caller's busy timeout replaces kConnectOptions' one second.
    db.setConnectOptions(
        QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_READONLY").arg(busyTimeoutMs));
    if (!db.open()) {
        *error = describe(db.lastError());
        return false;
    }
    m_open = true;
    return true;
}

void Connection::close()
{
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase::database(m_name, false).close();
    }
    m_open = false;
}

bool Connection::isOpen() const
{
    return m_open;
}

QSqlDatabase Connection::database() const
{
    waitForHandle();
    return QSqlDatabase::database(m_name, false);
}

Connection::Lease Connection::lease() const
{
    // A closed connection gives a lease with a null handle, whose describeError gives the fixed
    // no-connection text.
    if (!m_open) {
        return Lease(*this, nullptr);
    }
    const QSqlDatabase db = database();
    if (!db.isOpen() || db.driver() == nullptr) {
        return Lease(*this, nullptr);
    }
    const QVariant handle = db.driver()->handle();
    // The type name is checked before the cast, so a driver handle that is not SQLite's yields a
    // null lease instead of a wrong pointer.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return Lease(*this, nullptr);
    }
    return Lease(*this, *static_cast<sqlite3* const*>(handle.constData()));
}

bool Connection::canLendAside()
{
    // Zero means SQLite was built single-threaded; aside() then runs the work on the calling
    // thread.
    return sqlite3_threadsafe() != 0;
}

void Connection::lend() const
{
    const std::lock_guard<std::mutex> lock(m_lendingMutex);
    m_lent = true;
}

void Connection::giveBack() const
{
    {
        const std::lock_guard<std::mutex> lock(m_lendingMutex);
        m_lent = false;
    }
    // Notified after the lock is released, so woken waiters do not block on it at once.
    m_returned.notify_all();
}

void Connection::waitForHandle() const
{
    std::unique_lock<std::mutex> lock(m_lendingMutex);
    // The predicate covers spurious wakeups and a handle given back before this wait began.
    m_returned.wait(lock, [this] { return !m_lent; });
}

QString Connection::describe(const QSqlError& error) const
{
    return DatabaseErrors::describe(error, m_filePath);
}

QString Connection::describeHandleError(sqlite3* handle) const
{
    if (handle == nullptr) {
        return QStringLiteral("Нет соединения с базой данных.");
    }
    return DatabaseErrors::describe(handle, m_filePath);
}

bool Connection::exec(const QString& sql, QString* error)
{
    // A closed connection fails with the fixed text without touching Qt's registry.
    if (!m_open) {
        if (error) {
            *error = QStringLiteral("Нет соединения с базой данных.");
        }
        return false;
    }
    QSqlQuery query(database());
    if (!query.exec(sql)) {
        if (error) {
            *error = describe(query.lastError());
        }
        return false;
    }
    return true;
}

qint64 Connection::count(const QString& sql, QString* error)
{
    if (!m_open) {
        if (error) {
            *error = QStringLiteral("Нет соединения с базой данных.");
        }
        return -1;
    }
    QSqlQuery query(database());
    if (!query.exec(sql) || !query.next()) {
        if (error) {
            *error = describe(query.lastError());
        }
        return -1;
    }
    // Read by name, so the query must alias its column, as in "SELECT COUNT(*) AS cnt FROM
    // scales".
    return query.value(QStringLiteral("cnt")).toLongLong();
}
