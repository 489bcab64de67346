#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class TableList;
class Connection;

// The statements that both catalogues run, always with bound values.
namespace CatalogueQueries {

// Whether a row other than `id` holds `value` in `field`; no value when the query failed.
std::optional<bool> otherRowHas(Connection& connection, const QString& table,
                                const QString& field, const QString& value, qint64 id,
                                QString* error);

// "<Все>" followed by the name of every row of the list's table, in the list's order.
QStringList choiceItems(const TableList& list);

inline const QString kAllItems = QStringLiteral("<Все>");

} // namespace CatalogueQueries
