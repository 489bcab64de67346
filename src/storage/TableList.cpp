/*
 * A Qt table model over one table of a Connection. refresh builds a SELECT of id plus the
 * configured columns, with the current filter and order, and caches every row in m_rows. Each
 * cached row holds id at index 0 and the columns after it, so model column n reads index n+1. The
 * order and filter setters store their text and refresh at once, and removeIds refreshes after its
 * transaction. The view reads only the cache. setCachedValue edits the cache in place without any
 * query, and the static saveRow writes a row without touching a model.
 */
#include "storage/TableList.h"

#include "storage/Connection.h"
#include "text/GridText.h"

#include <QSqlError>
#include <QSqlQuery>

TableList::TableList(Connection& connection, const QString& table, const QList<Column>& columns,
                     QObject* parent)
    : QAbstractTableModel(parent), m_connection(connection), m_table(table), m_columns(columns)
{
}

QString TableList::orderClause() const
{
    // id as the last sort key keeps rows with equal values in a fixed order. m_order is inserted
    // into the SQL exactly as given.
    return m_order.isEmpty() ? QStringLiteral(" ORDER BY id")
                             : QStringLiteral(" ORDER BY %1, id").arg(m_order);
}

bool TableList::refresh(QString* error)
{
    QStringList fields{QStringLiteral("id")};
    for (const Column& column : m_columns) {
        fields << column.field;
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(fields.join(QLatin1Char(',')), m_table);
    // The filter is SQL text whose named placeholders are bound from m_filterValues, key by key,
    // below.
    if (!m_filter.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + m_filter;
    }
    sql += orderClause();

    QList<QVariantList> rows;
    // `error` may be null here. Any failure leaves the model empty rather than showing the old
    // rows.
    bool ok = m_connection.isOpen();
    if (ok) {
        QSqlQuery query(m_connection.database());
        query.setForwardOnly(true);
        ok = query.prepare(sql);
        for (auto it = m_filterValues.cbegin(); ok && it != m_filterValues.cend(); ++it) {
            query.bindValue(it.key(), it.value());
        }
        ok = ok && query.exec();
        while (ok && query.next()) {
            QVariantList row;
            for (int index = 0; index < fields.size(); ++index) {
                row << query.value(index);
            }
            rows << row;
        }
        if (!ok && error) {
            *error = m_connection.describe(query.lastError());
        }
    } else if (error) {
        *error = QStringLiteral("Нет соединения с базой данных.");
    }
    // The reset happens on failure too, so a view never keeps rows that no longer match the query.
    beginResetModel();
    m_rows = ok ? rows : QList<QVariantList>();
    endResetModel();
    return ok;
}

void TableList::setOrder(const QString& field)
{
    m_order = field;
    refresh();
}

void TableList::setFilter(const QString& condition, const QVariantMap& values)
{
    m_filter = condition;
    m_filterValues = values;
    refresh();
}

void TableList::clearFilter()
{
    // Clearing when no filter is set skips the refresh and its query.
    if (!m_filter.isEmpty()) {
        m_filter.clear();
        m_filterValues.clear();
        refresh();
    }
}

qint64 TableList::id(int row) const
{
    // Returns 0 outside the cached rows. saveRow treats that same value as a new row.
    return row >= 0 && row < m_rows.size() ? m_rows[row][0].toLongLong() : 0;
}

QVariant TableList::value(int row, const QString& field) const
{
    const int column = fieldColumn(field);
    if (row < 0 || row >= m_rows.size() || column < 0) {
        return QVariant();
    }
    // +1 skips the id held at index 0.
    return m_rows[row][column + 1];
}

int TableList::rowOfId(qint64 id) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row][0].toLongLong() == id) {
            return row;
        }
    }
    return -1;
}

int TableList::fieldColumn(const QString& field) const
{
    for (int column = 0; column < m_columns.size(); ++column) {
        if (m_columns[column].field == field) {
            return column;
        }
    }
    return -1;
}

bool TableList::removeIds(const QList<qint64>& ids, QString* error)
{
    QSqlDatabase db = m_connection.database();
    // One transaction holds all the deletes: the first failing id stops the loop, and the rollback
    // below undoes those already deleted.
    bool ok = m_connection.isOpen() && db.transaction();
    QSqlQuery query(db);
    ok = ok && query.prepare(QStringLiteral("DELETE FROM %1 WHERE id=:id").arg(m_table));
    for (qint64 id : ids) {
        if (!ok) {
            break;
        }
        query.bindValue(QStringLiteral(":id"), id);
        ok = query.exec();
    }
    if (ok) {
        ok = db.commit();
    }
    if (!ok) {
        *error =
            m_connection.describe(query.lastError().isValid() ? query.lastError() : db.lastError());
        if (error->isEmpty()) {
            *error = QStringLiteral("Нет соединения с базой данных.");
        }
        db.rollback();
    }
    // Refreshes even after a rollback, so the cache matches the table as it stands.
    refresh();
    return ok;
}

QList<QVariantList> TableList::allRows(const QStringList& fields, QString* error) const
{
    QList<QVariantList> rows;
    QSqlQuery query(m_connection.database());
    query.setForwardOnly(true);
    const QString sql =
        QStringLiteral("SELECT id,%1 FROM %2").arg(fields.join(QLatin1Char(',')), m_table) +
        orderClause();
    if (!m_connection.isOpen() || !query.exec(sql)) {
        if (error) {
            *error = m_connection.describe(query.lastError());
        }
        return rows;
    }
    while (query.next()) {
        QVariantList row;
        // `<=` because id comes first. For example, fields {"a","b"} give three values per row:
        // id, a, b.
        for (int index = 0; index <= fields.size(); ++index) {
            row << query.value(index);
        }
        rows << row;
    }
    return rows;
}

int TableList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TableList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant TableList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return QVariant();
    }
    if (role == Qt::TextAlignmentRole) {
        return m_columns[index.column()].figure ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                : QVariant();
    }
    if (role != Qt::DisplayRole) {
        return QVariant();
    }
    const QVariant value = m_rows[index.row()][index.column() + 1];
    // A masked value shows dots only when it is not empty, so the user sees whether it is set but
    // never what it is.
    if (m_columns[index.column()].masked && !value.toString().isEmpty()) {
        return QStringLiteral("••••");
    }
    return value.isNull() ? QString() : GridText::shown(value.toString());
}

QVariant TableList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_columns.size()) {
        return m_columns[section].title;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

qint64 TableList::saveRow(Connection& connection, const QString& table, const QVariantMap& values,
                          qint64 id, QString* error)
{
    if (!connection.isOpen()) {
        *error = QStringLiteral("Нет соединения с базой данных.");
        return 0;
    }
    QStringList fields = values.keys();
    QStringList placeholders;
    QStringList assignments;
    for (const QString& field : fields) {
        placeholders << QLatin1Char(':') + field;
        assignments << field + QStringLiteral("=:") + field;
    }
    // An id of 0 inserts the given fields; any other id updates that row. For example, {name} with
    // id 0 gives "INSERT INTO t (name) VALUES (:name)", and with id 7 gives "UPDATE t SET
    // name=:name WHERE id=:id". It returns the new or given id, or 0 on failure.
    const QString sql = id == 0 ? QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(table, fields.join(QLatin1Char(',')),
                                           placeholders.join(QLatin1Char(',')))
                                : QStringLiteral("UPDATE %1 SET %2 WHERE id=:id")
                                      .arg(table, assignments.join(QLatin1Char(',')));
    QSqlQuery query(connection.database());
    if (!query.prepare(sql)) {
        *error = connection.describe(query.lastError());
        return 0;
    }
    for (const QString& field : fields) {
        query.bindValue(QLatin1Char(':') + field, values.value(field));
    }
    if (id != 0) {
        query.bindValue(QStringLiteral(":id"), id);
    }
    if (!query.exec()) {
        *error = connection.describe(query.lastError());
        return 0;
    }
    return id != 0 ? id : query.lastInsertId().toLongLong();
}

void TableList::setCachedValue(int row, const QString& field, const QVariant& value)
{
    const int column = fieldColumn(field);
    if (row < 0 || row >= m_rows.size() || column < 0) {
        return;
    }
    // Only the cache and the view change; nothing is written to the database.
    m_rows[row][column + 1] = value;
    emit dataChanged(index(row, column), index(row, column));
}
