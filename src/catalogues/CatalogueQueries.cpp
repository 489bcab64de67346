/*
 * Lookups that the goods and operators catalogues share. One counts the rows other than a given id
 * that already hold a value in a field, and reports a database fault through the error text. The
 * other builds a chooser's item list from a table list's rows, with the "all" item first.
 */
#include "catalogues/CatalogueQueries.h"

#include "storage/Connection.h"
#include "storage/TableList.h"

#include <QSqlError>
#include <QSqlQuery>

namespace CatalogueQueries {

namespace {
QString noConnection()
{
    return QStringLiteral("Нет соединения с базой данных.");
}
} // namespace

std::optional<bool> otherRowHas(Connection& connection, const QString& table, const QString& field,
                                const QString& value, qint64 id, QString* error)
{
    if (!connection.isOpen()) {
        *error = noConnection();
        return std::nullopt;
    }
    QSqlQuery query(connection.database());
    // Prepare, bind and exec are chained so that the first failure skips the rest; next() must
    // then reach the single COUNT row, and any miss turns into the connection's own error text.
    const bool ok =
        query.prepare(QStringLiteral("SELECT COUNT(*) AS cnt FROM %1 WHERE %2=:value AND id<>:id")
                          .arg(table, field)) &&
        (query.bindValue(QStringLiteral(":value"), value),
         query.bindValue(QStringLiteral(":id"), id), query.exec()) &&
        query.next();
    if (!ok) {
        *error = connection.describe(query.lastError());
        return std::nullopt;
    }
    // Any count above zero gives true, so a value that two other rows already share is still
    // reported as one clash.
    return query.value(QStringLiteral("cnt")).toLongLong() != 0;
}

QStringList choiceItems(const TableList& list)
{
    // The "all" item always comes first, so an empty table still yields a one-item list.
    QStringList items{kAllItems};
    for (const QVariantList& row : list.allRows({QStringLiteral("name")})) {
        items << row.value(1).toString();
    }
    return items;
}

} // namespace CatalogueQueries
