#pragma once

#include "storage/TableList.h"

#include <QStringList>

class WriteBatch;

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

    // updateRow() for the outcome of an exchange with a unit: a row that cannot be written
    // adds the fault, naming the unit, to `failures` instead of passing unnoticed.
    void recordOutcome(int row, const QVariantMap& values, QStringList& failures);

    // Ends a job's batch of outcomes (WriteBatch); a commit that fails adds its fault to
    // `failures` and the list is read again, so that it shows what the file holds.
    void finishOutcomes(WriteBatch& batch, QStringList& failures);

    // Gives the unit its display name (trimmed); an empty one is refused with the reason.
    bool rename(int row, const QString& name, QString* error);

    // "\"name\" (connection)", as messages name a unit.
    QString unitLabel(int row) const;

    // The faults recordOutcome() collected, as one message: the first few and how many more.
    static QString failuresText(const QStringList& failures);

    // The first row whose connection equals the text, or -1.
    int rowOfConnection(const QString& connection) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static bool isCheckColumn(int column);
};
