#pragma once

#include "storage/TableList.h"

#include <QHash>
#include <QSet>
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

    // The last exchange's word on each unit, in memory only: the online column's tooltip and
    // the summary line of the job. startTally() begins a job; noteAnswer() records a unit's
    // outcome: a failure with its reason ("нет ответа за 4 с"), or an answer with an optional
    // remark. A unit's first failure in a job stands over a later answer.
    void startTally();
    void noteAnswer(int row, bool answered, const QString& reason = QString());
    struct Tally {
        int units = 0;      // the units the job reached for
        QStringList failed; // "«name»: reason", in registry order
        int answered() const { return units - static_cast<int>(failed.size()); }
        // The job's line: `lead`, then every failed unit with its reason.
        QString line(const QString& lead) const;
    };
    Tally tally() const;
    // "В сети", or "Не в сети: нет ответа за 4 с"; empty before the unit was first asked.
    QString outcomeText(int row) const;

    // The first row whose connection equals the text, or -1.
    int rowOfConnection(const QString& connection) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static bool isCheckColumn(int column);

    struct Word {
        bool answered = true;
        QString reason;
    };
    QHash<qint64, Word> m_words; // by unit id: survives the list being read again
    QSet<qint64> m_tallied;      // the units of the present job
};
