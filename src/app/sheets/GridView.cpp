/*
 * Lays out the grid's columns in one of two modes. While there are no user widths, fitColumns
 * shares the viewport width left after the fixed columns among the other columns in proportion to
 * their planned widths, each at least as wide as its title. It runs on resize, on a new column
 * count and when new plans are set. Once the user drags a section, noteUserWidth records every
 * column's width, and from then on fitColumns applies those widths as they are. m_fitting keeps
 * the grid's own width changes from being taken as the user's. The header's tooltip shows a title
 * only where its section is narrower than the title.
 */
#include "app/sheets/GridView.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyle>
#include <QToolTip>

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
    horizontalHeader()->viewport()->installEventFilter(this);
    // sectionResized also fires for widths that fitColumns sets; noteUserWidth drops those.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { noteUserWidth(column, width); });
    // A model that gets its columns late (or drops them on a reset) gets the planned widths
    // and hidden columns then.
    connect(horizontalHeader(), &QHeaderView::sectionCountChanged, this, [this] { fitColumns(); });
}

void GridView::setColumnWidths(const QList<ColumnWidth>& widths)
{
    m_widths = widths;
    // Earlier user widths are kept only when the number of columns is unchanged.
    if (m_userWidths.size() != m_widths.size()) {
        m_userWidths.clear();
    }
    fitColumns();
}

bool GridView::restoreColumnWidths(const QList<int>& widths)
{
    // A single negative width, or one above kWidestColumn, refuses the whole list before anything
    // changes.
    if (widths.isEmpty() || widths.size() != m_widths.size()) {
        return false;
    }
    for (const int width : widths) {
        if (width < 0 || width > kWidestColumn) {
            return false;
        }
    }
    m_userWidths.clear();
    for (const int width : widths) {
        // A stored width of 0 comes back as 20.
        m_userWidths << qMax(kNarrowestColumn, width);
    }
    fitColumns();
    return true;
}

void GridView::noteUserWidth(int column, int width)
{
    if (m_fitting || width <= 0 || column < 0 || column >= m_widths.size() ||
        isColumnHidden(column)) {
        return;
    }
    // The first user resize records every column: a visible one at its current section size, a
    // hidden one at its planned width. The dragged column is then set to its new width.
    if (m_userWidths.isEmpty()) {
        for (int index = 0; index < m_widths.size(); ++index) {
            m_userWidths << (isColumnHidden(index) ? m_widths[index].width
                                                   : horizontalHeader()->sectionSize(index));
        }
    }
    m_userWidths[column] = width;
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
    // NoUpdate moves the current index and leaves the selection as it is.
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
    // The rows come back sorted ascending, whatever order they were selected in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int GridView::rowCount() const
{
    return model() ? model()->rowCount() : 0;
}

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
    // m_fitting goes back to its earlier value on every return.
    const QScopedValueRollback fitting(m_fitting, true);
    if (!m_userWidths.isEmpty()) {
        for (int index = 0; index < m_widths.size(); ++index) {
            setColumnHidden(index, m_widths[index].hidden);
            if (!m_widths[index].hidden) {
                setColumnWidth(index, m_userWidths[index]);
            }
        }
        return;
    }
    int fixedWidth = 0;
    int fittedWidth = 0;
    for (const ColumnWidth& column : m_widths) {
        if (!column.hidden) {
            (column.fixed ? fixedWidth : fittedWidth) += column.width;
        }
    }
    // Example: a 500-wide viewport with one fixed column of 60 and fitted columns planned at 100
    // and 300. The room is 440, so the fitted columns get 100*440/400 = 110 and 300*440/400 = 330.
    const int room = qMax(0, viewport()->width() - fixedWidth);
    for (int index = 0; index < m_widths.size(); ++index) {
        const ColumnWidth& column = m_widths[index];
        setColumnHidden(index, column.hidden);
        // With no visible fitted columns, fittedWidth is 0 and every column keeps its planned
        // width, so there is no division by zero.
        const int width = column.fixed || fittedWidth == 0
                              ? column.width
                              : qMax(20, column.width * room / fittedWidth);
        // A title is never cut: where the columns need more room than the grid has, it
        // scrolls sideways. Narrow fixed columns (check boxes, icons) keep their width; their
        // titles show whole as a tooltip.
        setColumnWidth(index, column.fixed ? width : qMax(width, titleWidth(index)));
    }
}

QString GridView::titleTip(int column) const
{
    // No tip when there is no model, or when the section is already as wide as its title.
    if (!model() || horizontalHeader()->sectionSize(column) >= titleWidth(column)) {
        return QString();
    }
    return model()->headerData(column, Qt::Horizontal).toString();
}

bool GridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = titleTip(horizontalHeader()->logicalIndexAt(help->pos()));
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), tip, horizontalHeader());
        }
        // Tooltip events on the header are always consumed here, so the header shows no tip of its
        // own.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

int GridView::titleWidth(int column) const
{
    const QHeaderView* header = horizontalHeader();
    // A hidden header gives 0, so a title sets no minimum width and raises no tooltip.
    if (!model() || header->isHidden()) {
        return 0;
    }
    const QString title = model()->headerData(column, Qt::Horizontal).toString();
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    int width = header->fontMetrics().horizontalAdvance(title) + 2 * margin + 2;
    // Room for the sort mark is added only while the sort indicator is shown.
    if (header->isSortIndicatorShown()) {
        width += style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
    }
    return width;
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
        // The picture is asked for at the viewport's current size on every paint. It is drawn
        // before the rows, which then paint over it.
        painter.drawPixmap(0, 0, m_background(viewport()->size()));
    }
    QTableView::paintEvent(event);
}
