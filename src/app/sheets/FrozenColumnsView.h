#pragma once

#include <QList>
#include <QTableView>

// The first columns of a grid kept in place while the grid scrolls sideways: a view of the
// same model and selection laid over the grid's left edge, showing only those columns at the
// grid's widths, and scrolling up and down with it. The grid below stays the one to edit,
// save and find by name; it scrolls by pixels so that a cell can be brought out from under
// the kept columns.
class FrozenColumnsView : public QTableView {
    Q_OBJECT
public:
    // columns: logical columns of the grid's model that stand first in its header.
    FrozenColumnsView(const QString& name, QTableView* grid, const QList<int>& columns);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showKeptColumns();
    void followWidth(int column, int oldWidth, int newWidth);
    void uncover(int column);
    void place();

    QTableView* m_grid;
    QList<int> m_columns;
};
