/*
 * Lays a second table view over a grid's left edge that shows only the kept columns. It shares the
 * grid's model and selection model, so selection and the current cell are the same in both. The
 * vertical scroll bars are tied both ways, the grid's column resizes are copied over, and a model
 * reset runs showKeptColumns again. place sizes the overlay to the sum of the kept widths, capped
 * at the grid's viewport. It runs again whenever the grid resizes, shows or asks for a new layout,
 * which the overlay sees through an event filter on the grid.
 */
#include "app/sheets/FrozenColumnsView.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>

FrozenColumnsView::FrozenColumnsView(const QString& name, QTableView* grid,
                                     const QList<int>& columns)
    : QTableView(grid), m_grid(grid), m_columns(columns)
{
    setObjectName(name);
    // Pixel scrolling lets uncover move the grid by the exact overlap rather than by whole
    // columns.
    grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setModel(grid->model());
    setSelectionModel(grid->selectionModel());
    setSelectionBehavior(grid->selectionBehavior());
    setSelectionMode(grid->selectionMode());
    // The kept columns are read only: the figures are typed into the grid itself.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click here puts the keys in the grid, as a click on the grid itself does.
    setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(grid);
    setWordWrap(grid->wordWrap());
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(grid->verticalScrollMode());
    verticalHeader()->setVisible(grid->verticalHeader()->isVisible());
    verticalHeader()->setDefaultSectionSize(grid->verticalHeader()->defaultSectionSize());
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this,
            &FrozenColumnsView::followWidth);
    // The two connections make a loop. It ends because setValue emits valueChanged only when the
    // value really changes.
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, grid->verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(grid->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { uncover(current.column()); });
    connect(model(), &QAbstractItemModel::modelReset, this, &FrozenColumnsView::showKeptColumns);
    // The overlay is the grid's child, so its geometry is in the grid's coordinates, the same ones
    // the viewport and header geometries use in place.
    grid->installEventFilter(this);
    showKeptColumns();
}

void FrozenColumnsView::showKeptColumns()
{
    // The columns are walked again after every reset, because a reset can change how many there
    // are. Every column not kept is hidden here.
    for (int column = 0; column < model()->columnCount(); ++column) {
        const bool kept = m_columns.contains(column);
        setColumnHidden(column, !kept);
        if (kept) {
            setColumnWidth(column, m_grid->columnWidth(column));
        }
    }
    place();
}

void FrozenColumnsView::followWidth(int column, int /*oldWidth*/, int newWidth)
{
    // Resizes of columns that are not kept are ignored. A kept one changes the overlay's total
    // width, so place runs again.
    if (m_columns.contains(column)) {
        setColumnWidth(column, newWidth);
        place();
    }
}

bool FrozenColumnsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                              event->type() == QEvent::LayoutRequest)) {
        place();
    }
    return QTableView::eventFilter(watched, event);
}

void FrozenColumnsView::uncover(int column)
{
    // A cell reached by the keys may lie under the kept columns: the grid scrolls it out.
    const int left = m_grid->columnViewportPosition(column);
    // Nothing moves for no column, for a kept column, for a cell wholly to the right of the
    // overlay, or for a cell wholly scrolled off to the left.
    if (column < 0 || m_columns.contains(column) || left >= width() ||
        left + m_grid->columnWidth(column) <= 0) {
        return;
    }
    QScrollBar* bar = m_grid->horizontalScrollBar();
    // Example: the overlay is 150 wide and the cell starts at 90. The scroll value drops by 60, so
    // the cell moves right to start at 150, just past the overlay.
    bar->setValue(bar->value() - (width() - left));
}

void FrozenColumnsView::place()
{
    int width = 0;
    for (int column : m_columns) {
        width += m_grid->columnWidth(column);
    }
    const QRect area = m_grid->viewport()->geometry();
    // The overlay starts at the grid header's top so it covers the header too, and its own header
    // gets the grid header's height.
    const int top = m_grid->horizontalHeader()->isVisible()
                        ? m_grid->horizontalHeader()->geometry().top()
                        : area.top();
    horizontalHeader()->setFixedHeight(m_grid->horizontalHeader()->height());
    // Example: kept widths of 60 and 250 in a 280-wide viewport give an overlay 280 wide. Its
    // height runs down to the viewport's bottom edge.
    setGeometry(area.left(), top, qMin(width, area.width()), area.bottom() + 1 - top);
}
