/*
 * Reads and writes the packNominal table through a Connection. Read loads every code's nominal
 * into a hash, Set inserts, updates or deletes one code's row, and DropOrphans removes rows whose
 * code no packTable row carries. Each function reports a failed query through `error`.
 */
#include "control/Nominals.h"

#include "storage/Connection.h"

#include <QSqlError>
#include <QSqlQuery>

namespace Nominals {

std::optional<QHash<QString, qint64>> Read(Connection& connection, QString* error)
{
    QSqlQuery query(connection.database());
    if (!query.exec(QStringLiteral("SELECT code, nominalGr FROM packNominal"))) {
        *error = connection.describe(query.lastError());
        return std::nullopt;
    }
    QHash<QString, qint64> nominals;
    while (query.next()) {
        // A row whose nominal is NULL is skipped, so its code is absent from the hash, just as a
        // code with no row is.
        if (!query.value(1).isNull()) {
            nominals.insert(query.value(0).toString(), query.value(1).toLongLong());
        }
    }
    return nominals;
}

bool Set(Connection& connection, const QString& code, std::optional<qint64> nominalGr,
         QString* error)
{
    QSqlQuery query(connection.database());
    if (nominalGr) {
        // The upsert needs `code` to be a unique key of packNominal for ON CONFLICT(code) to
        // apply.
        query.prepare(
            QStringLiteral("INSERT INTO packNominal (code, nominalGr) VALUES (:code, :nominal) "
                           "ON CONFLICT(code) DO UPDATE SET nominalGr=excluded.nominalGr"));
        query.bindValue(QStringLiteral(":nominal"), *nominalGr);
    } else {
        query.prepare(QStringLiteral("DELETE FROM packNominal WHERE code=:code"));
    }
    // Both statements use :code, so it is bound after whichever prepare ran.
    query.bindValue(QStringLiteral(":code"), code);
    if (!query.exec()) {
        *error = connection.describe(query.lastError());
        return false;
    }
    return true;
}

bool DropOrphans(Connection& connection, QString* error)
{
    // The subquery drops NULL codes: a NULL in a NOT IN list makes the test unknown for every row,
    // and nothing would be deleted.
    return connection.exec(QStringLiteral("DELETE FROM packNominal WHERE code NOT IN "
                                          "(SELECT code FROM packTable WHERE code IS NOT NULL)"),
                           error);
}

} // namespace Nominals
