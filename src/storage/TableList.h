#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class Connection;

// A live list over one small table: its rows in the order of `id` or of one column
// (ascending, by character code), optionally filtered, re-read from the file after every
// change so that it always shows what the database holds.
class TableList : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString field;
        QString title;
        bool masked = false; // shown as bullets (a secret such as a PIN)
        bool figure = false; // a quantity: right-aligned in a grid, as figures are read
    };

    TableList(Connection& connection, const QString& table, const QList<Column>& columns,
              QObject* parent = nullptr);

    bool refresh(QString* error = nullptr);

    // Ordering by a field, or by `id` (the order of addition) for an empty field.
    void setOrder(const QString& field);
    QString order() const { return m_order; }

    // A condition with named parameters; the text of the condition is the program's own.
    void setFilter(const QString& condition, const QVariantMap& values);
    void clearFilter();
    bool isFiltered() const { return !m_filter.isEmpty(); }

    qint64 id(int row) const;
    QVariant value(int row, const QString& field) const;
    QString text(int row, const QString& field) const { return value(row, field).toString(); }
    int rowOfId(qint64 id) const;
    int fieldColumn(const QString& field) const;

    // Deletes the rows with these keys in one transaction: all of them or none.
    bool removeIds(const QList<qint64>& ids, QString* error);

    // Every row of the table in the list's present order, whatever the filter: the values
    // of the given fields, with the row key first.
    QList<QVariantList> allRows(const QStringList& fields, QString* error = nullptr) const;

    // Inserts (id 0) or updates one row of a table with the given field values, bound as
    // parameters; returns the row key, or 0 with the database's text.
    static qint64 saveRow(Connection& connection, const QString& table, const QVariantMap& values,
                          qint64 id, QString* error);

    Connection& connection() const { return m_connection; }
    const QString& table() const { return m_table; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

protected:
    // Keeps a value just written to the file in the list, without reading it all again.
    void setCachedValue(int row, const QString& field, const QVariant& value);

private:
    QString orderClause() const;

    Connection& m_connection;
    QString m_table;
    QList<Column> m_columns;
    QString m_order;
    QString m_filter;
    QVariantMap m_filterValues;
    QList<QVariantList> m_rows; // id, then the columns' values
};
