#include "storage/Connection.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

Connection::Connection() : m_name(QStringLiteral("kvarnel-") + QUuid::createUuid().toString()) {}

Connection::~Connection()
{
    close();
    QSqlDatabase::removeDatabase(m_name);
}

bool Connection::open(const QString& folder, QString* error)
{
    QSqlDatabase db = QSqlDatabase::contains(m_name)
                          ? QSqlDatabase::database(m_name, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(folder + QString::fromLatin1(kFileName));
    db.setConnectOptions(QString::fromLatin1(kConnectOptions));
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    m_open = true;
    const char* statements[] = {"PRAGMA synchronous=NORMAL", "PRAGMA locking_mode=NORMAL",
                                "PRAGMA journal_mode=DELETE", "VACUUM"};
    for (const char* statement : statements) {
        if (!exec(QString::fromLatin1(statement), error)) {
            close();
            return false;
        }
    }
    return true;
}

void Connection::close()
{
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase::database(m_name, false).close();
    }
    m_open = false;
}

bool Connection::isOpen() const { return m_open; }

QSqlDatabase Connection::database() const { return QSqlDatabase::database(m_name, false); }

sqlite3* Connection::sqliteHandle() const
{
    if (!m_open) {
        return nullptr;
    }
    const QSqlDatabase db = database();
    if (!db.isOpen() || db.driver() == nullptr) {
        return nullptr;
    }
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(handle.constData());
}

bool Connection::exec(const QString& sql, QString* error)
{
    if (!m_open) {
        if (error) {
            *error = QStringLiteral("Нет соединения с базой данных.");
        }
        return false;
    }
    QSqlQuery query(database());
    if (!query.exec(sql)) {
        if (error) {
            *error = query.lastError().text();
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
            *error = query.lastError().text();
        }
        return -1;
    }
    return query.value(QStringLiteral("cnt")).toLongLong();
}
