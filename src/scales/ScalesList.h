#pragma once

#include "storage/TableList.h"

// The scales registry (table scales) as both scales grids show it. The two selection
// columns are check boxes: a click writes the new value to the file at once, so a ticked
// unit is never lost and every command sees it.
class ScalesList : public TableList {
    Q_OBJECT
public:
    static inline const QString kOnline = QStringLiteral("В сети");
    static inline const QString kOffline = QStringLiteral("Не в сети");

    // Column numbers of the model, in the order both grids show them.
    enum ColumnNumber {
        UsedColumn,
        UsedForRegsColumn,
        IsOnlineColumn,
        NameColumn,
        ScalesCodeColumn,
        ConnectionColumn,
        LastDateColumn,
        LastRegsDateColumn,
        RegsStatusColumn,
        ActiveGoodsColumn, // shown by no grid
    };

    explicit ScalesList(Connection& connection, QObject* parent = nullptr);

    // Writes the values into the row with this key and keeps them in the list.
    bool updateRow(int row, const QVariantMap& values, QString* error = nullptr);

    // The first row whose connection equals the text, or -1.
    int rowOfConnection(const QString& connection) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static bool isCheckColumn(int column);
};
