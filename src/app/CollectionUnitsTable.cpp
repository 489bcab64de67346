/*
 * Fills a read-only table with one row per registry unit and reads back which rows are ticked.
 * fill indexes the collector's states by scales code, rebuilds every row, and makes the name cell
 * checkable only for a unit that has a code, keeping that code in the cell's UserRole. chosenCodes
 * reads those UserRole values from the checked name cells, so it sees only what the last fill put
 * there plus the user's ticks.
 */
#include "app/CollectionUnitsTable.h"

#include <QHash>
#include <QHeaderView>
#include <QLocale>

namespace {

QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Enabled and selectable but never editable; fill adds the checkable flag to name cells where
    // allowed.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QString localTime(const QDateTime& time)
{
    // An invalid time, a unit never collected successfully, shows "никогда"; a valid one is
    // converted to local time in the locale's short format.
    return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::ShortFormat)
                          : QStringLiteral("никогда");
}

} // namespace

CollectionUnitsTable::CollectionUnitsTable(QWidget* parent) : QTableWidget(parent)
{
    setObjectName(QStringLiteral("CollectionUnitsTable"));
    setColumnCount(ColumnCount);
    setHorizontalHeaderLabels({QStringLiteral("Весы"), QStringLiteral("Код"),
                               QStringLiteral("Подключение"),
                               QStringLiteral("Последний успешный опрос"),
                               QStringLiteral("Сегодня"), QStringLiteral("Последняя ошибка")});
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setStretchLastSection(true);
}

void CollectionUnitsTable::fill(const QList<Unit>& units, const QSet<QString>& chosen,
                                const QList<UnitState>& states, int staleMinutes,
                                const QDateTime& now)
{
    QHash<QString, UnitState> stateOf;
    for (const UnitState& state : states) {
        // With two states of one code, insert keeps the later one.
        stateOf.insert(state.scalesCode, state);
    }
    // Dropping to zero rows first deletes every old item, so no colour or tooltip of an earlier
    // fill survives.
    setRowCount(0);
    setRowCount(static_cast<int>(units.size()));
    for (int row = 0; row < units.size(); ++row) {
        const Unit& unit = units.at(row);
        auto* name = cell(unit.name);
        // The collector knows a unit by its code: one the status check has not read yet
        // cannot be chosen.
        if (!unit.code.isEmpty()) {
            name->setFlags(name->flags() | Qt::ItemIsUserCheckable);
        } else {
            name->setToolTip(QStringLiteral("Код весов неизвестен: нажмите «Обновить», "
                                            "когда весы в сети."));
        }
        // A unit without a code stays unticked even if the chosen set happens to hold an empty
        // code.
        name->setCheckState(chosen.contains(unit.code) && !unit.code.isEmpty() ? Qt::Checked
                                                                               : Qt::Unchecked);
        name->setData(Qt::UserRole, unit.code);
        setItem(row, NameColumn, name);
        setItem(row, CodeColumn, cell(unit.code));
        setItem(row, ConnectionColumn, cell(unit.connection));
        const auto found = stateOf.constFind(unit.code);
        // Every cell still gets an item, so item(row, column) never returns null for chosenCodes
        // or for later reads.
        if (unit.code.isEmpty() || found == stateOf.constEnd()) {
            for (int column = LastSuccessColumn; column < ColumnCount; ++column) {
                setItem(row, column, cell(QString()));
            }
            continue;
        }
        const UnitState& state = found.value();
        setItem(row, LastSuccessColumn, cell(localTime(state.lastSuccess)));
        setItem(row, TodayColumn, cell(QLocale().toString(state.receivedToday)));
        setItem(row, LastErrorColumn, cell(state.lastError));
        // A non-empty stale text turns the whole row red and puts that text in each cell's
        // tooltip.
        const QString stale = CollectionState::StaleText(state, now, staleMinutes);
        if (!stale.isEmpty()) {
            for (int column = 0; column < ColumnCount; ++column) {
                item(row, column)->setForeground(Qt::red);
                item(row, column)->setToolTip(stale);
            }
        }
    }
    resizeColumnsToContents();
}

QSet<QString> CollectionUnitsTable::chosenCodes() const
{
    QSet<QString> codes;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem* name = item(row, NameColumn);
        // The code comes from the name cell's UserRole, set together with the tick in fill.
        if (name->checkState() == Qt::Checked) {
            codes.insert(name->data(Qt::UserRole).toString());
        }
    }
    return codes;
}
