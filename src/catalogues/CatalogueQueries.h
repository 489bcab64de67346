#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class CatalogueList;
class Connection;

// The statements that both catalogues run, always with bound values.
namespace CatalogueQueries {

// Whether a row other than `id` holds `value` in `field`; no value when the query failed.
std::optional<bool> otherRowHas(Connection& connection, const QString& table,
                                const QString& field, const QString& value, qint64 id,
                                QString* error);

// Inserts (id 0) or updates one row with the given field values; the row key or 0.
qint64 saveRow(Connection& connection, const QString& table, const QVariantMap& values, qint64 id,
               QString* error);

// "<Все>" followed by the name of every row of the list's table, in the list's order.
QStringList choiceItems(const CatalogueList& list);

inline const QString kAllItems = QStringLiteral("<Все>");

} // namespace CatalogueQueries
