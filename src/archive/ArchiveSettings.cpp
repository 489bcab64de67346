/*
 * Reads and writes the archive's location, kept as one row of the main database's archiveSettings
 * table, through Qt SQL. load takes the row with the lowest id and falls back to the defaults.
 * save replaces every row with a single new one inside a transaction.
 */
#include "archive/ArchiveSettings.h"

#include "storage/Connection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

ArchiveSettings ArchiveSettings::load(Connection& connection, QString* error)
{
    ArchiveSettings settings;
    QSqlQuery query(connection.database());
    // On a failed query the defaults are returned, and the error is reported only when a pointer
    // was given.
    if (!query.exec(QStringLiteral("SELECT onServer, host, port, databaseName, userName FROM "
                                   "archiveSettings ORDER BY id LIMIT 1"))) {
        if (error != nullptr) {
            *error = connection.describe(query.lastError());
        }
        return settings;
    }
    if (query.next()) {
        settings.onServer = query.value(0).toInt() != 0;
        settings.host = query.value(1).toString();
        // A NULL port falls back to PostgreSQL's usual 5432.
        settings.port = query.value(2).isNull() ? 5432 : query.value(2).toInt();
        settings.database = query.value(3).toString();
        settings.user = query.value(4).toString();
    }
    return settings;
}

bool ArchiveSettings::save(Connection& connection, QString* error) const
{
    QSqlDatabase db = connection.database();
    QSqlQuery query(db);
    // Short-circuit evaluation: a failed begin, delete or prepare skips binding and executing.
    const bool ok =
        db.transaction() && query.exec(QStringLiteral("DELETE FROM archiveSettings")) &&
        query.prepare(QStringLiteral("INSERT INTO archiveSettings (onServer, host, port, "
                                     "databaseName, userName) VALUES (?, ?, ?, ?, ?)"));
    if (ok) {
        query.addBindValue(onServer ? 1 : 0);
        query.addBindValue(host);
        query.addBindValue(port);
        query.addBindValue(database);
        query.addBindValue(user);
    }
    if (ok && query.exec() && db.commit()) {
        return true;
    }
    *error = connection.describe(query.lastError().isValid() ? query.lastError() : db.lastError());
    db.rollback();
    return false;
}

QString ArchiveSettings::serverName() const
{
    return QStringLiteral("%1:%2/%3").arg(host).arg(port).arg(database);
}
