#include "catalogues/CatalogueQueries.h"

#include "catalogues/CatalogueList.h"
#include "storage/Connection.h"

#include <QSqlError>
#include <QSqlQuery>

namespace CatalogueQueries {

namespace {
QString noConnection() { return QStringLiteral("Нет соединения с базой данных."); }
} // namespace

std::optional<bool> otherRowHas(Connection& connection, const QString& table,
                                const QString& field, const QString& value, qint64 id,
                                QString* error)
{
    if (!connection.isOpen()) {
        *error = noConnection();
        return std::nullopt;
    }
    QSqlQuery query(connection.database());
    const bool ok =
        query.prepare(QStringLiteral("SELECT COUNT(*) AS cnt FROM %1 WHERE %2=:value AND id<>:id")
                          .arg(table, field)) &&
        (query.bindValue(QStringLiteral(":value"), value),
         query.bindValue(QStringLiteral(":id"), id), query.exec()) &&
        query.next();
    if (!ok) {
        *error = query.lastError().text();
        return std::nullopt;
    }
    return query.value(QStringLiteral("cnt")).toLongLong() != 0;
}

qint64 saveRow(Connection& connection, const QString& table, const QVariantMap& values, qint64 id,
               QString* error)
{
    if (!connection.isOpen()) {
        *error = noConnection();
        return 0;
    }
    QStringList fields = values.keys();
    QStringList placeholders;
    QStringList assignments;
    for (const QString& field : fields) {
        placeholders << QLatin1Char(':') + field;
        assignments << field + QStringLiteral("=:") + field;
    }
    const QString sql =
        id == 0 ? QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, fields.join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')))
                : QStringLiteral("UPDATE %1 SET %2 WHERE id=:id").arg(table, assignments.join(QLatin1Char(',')));
    QSqlQuery query(connection.database());
    if (!query.prepare(sql)) {
        *error = query.lastError().text();
        return 0;
    }
    for (const QString& field : fields) {
        query.bindValue(QLatin1Char(':') + field, values.value(field));
    }
    if (id != 0) {
        query.bindValue(QStringLiteral(":id"), id);
    }
    if (!query.exec()) {
        *error = query.lastError().text();
        return 0;
    }
    return id != 0 ? id : query.lastInsertId().toLongLong();
}

QStringList choiceItems(const CatalogueList& list)
{
    QStringList items{kAllItems};
    for (const QVariantList& row : list.allRows({QStringLiteral("name")})) {
        items << row.value(1).toString();
    }
    return items;
}

} // namespace CatalogueQueries
