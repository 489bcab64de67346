#pragma once

#include "collection/CollectionState.h"

#include <QDateTime>
#include <QSet>
#include <QTableWidget>

// The "Сбор данных" window's list of the registry's units: a tick per unit for the
// collector's choice, and beside it what the collector last did with the unit. A unit not
// collected successfully for longer than the threshold is written in red, the reason in its
// tooltip.
class CollectionUnitsTable : public QTableWidget {
    Q_OBJECT
public:
    // One registry unit as the list shows it.
    struct Unit {
        QString name;
        QString code;
        QString connection;
    };

    explicit CollectionUnitsTable(QWidget* parent);

    void fill(const QList<Unit>& units, const QSet<QString>& chosen, const QList<UnitState>& states,
              int staleMinutes, const QDateTime& now);
    // The codes of the ticked units.
    QSet<QString> chosenCodes() const;

    enum Column {
        NameColumn,
        CodeColumn,
        ConnectionColumn,
        LastSuccessColumn,
        TodayColumn,
        LastErrorColumn,
        ColumnCount
    };
};
