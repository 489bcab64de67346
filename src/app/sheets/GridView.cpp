#include "app/sheets/GridView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>

#include <algorithm>

GridView::GridView(const QString& name, QWidget* parent) : QTableView(parent)
{
    setObjectName(name);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(false);
}

void GridView::setColumnWidths(const QList<ColumnWidth>& widths)
{
    m_widths = widths;
    fitColumns();
}

int GridView::currentRowNumber() const
{
    if (!model() || model()->rowCount() == 0) {
        return -1;
    }
    return currentIndex().isValid() ? currentIndex().row() : 0;
}

void GridView::setCurrentRowNumber(int row)
{
    if (!model() || row < 0 || row >= model()->rowCount()) {
        return;
    }
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
}

QList<int> GridView::selectedRowNumbers() const
{
    QList<int> rows;
    if (!selectionModel()) {
        return rows;
    }
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows << index.row();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int GridView::rowCount() const { return model() ? model()->rowCount() : 0; }

void GridView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    fitColumns();
}

void GridView::fitColumns()
{
    if (m_widths.isEmpty()) {
        return;
    }
    int fixedWidth = 0;
    int fittedWidth = 0;
    for (const ColumnWidth& column : m_widths) {
        if (!column.hidden) {
            (column.fixed ? fixedWidth : fittedWidth) += column.width;
        }
    }
    const int room = qMax(0, viewport()->width() - fixedWidth);
    for (int index = 0; index < m_widths.size(); ++index) {
        const ColumnWidth& column = m_widths[index];
        setColumnHidden(index, column.hidden);
        const int width = column.fixed || fittedWidth == 0
                              ? column.width
                              : qMax(20, column.width * room / fittedWidth);
        setColumnWidth(index, width);
    }
}

void GridView::setBackgroundPicture(const std::function<QPixmap(const QSize&)>& painter)
{
    m_background = painter;
}

void GridView::setBackgroundVisible(bool visible)
{
    m_backgroundVisible = visible;
    viewport()->update();
}

void GridView::paintEvent(QPaintEvent* event)
{
    if (m_backgroundVisible && m_background) {
        QPainter painter(viewport());
        painter.drawPixmap(0, 0, m_background(viewport()->size()));
    }
    QTableView::paintEvent(event);
}
