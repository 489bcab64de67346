/*
 * Keeps a row of bold labels lined up under a table's columns. The constructor ties the grid's
 * section resizes, header geometry changes and sideways scrolling to placeLabels, and resizeEvent
 * does the same for the footer's own size. setTexts swaps in a new set of labels and places them
 * at once. Each label is set at its column's viewport position plus the gap between the grid's
 * viewport and this widget, so the two need not share a parent.
 */
#include "app/sheets/FooterLine.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

FooterLine::FooterLine(QTableView* grid, QWidget* parent) : QWidget(parent), m_grid(grid)
{
    // The height comes from the plain font, because the bold font is only set after it.
    setFixedHeight(fontMetrics().height() + 8);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    const auto follow = [this] { placeLabels(); };
    connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, follow);
    connect(grid->horizontalHeader(), &QHeaderView::geometriesChanged, this, follow);
    connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
}

void FooterLine::setTexts(const QMap<int, QString>& textByColumn)
{
    // Old labels are deleted, not reused, so a column left out of the new map loses its text and
    // text() returns empty for it.
    qDeleteAll(m_labels);
    m_labels.clear();
    for (auto it = textByColumn.cbegin(); it != textByColumn.cend(); ++it) {
        auto* label = new QLabel(it.value(), this);
        label->setObjectName(QStringLiteral("FooterText%1").arg(it.key()));
        // The accessible name is the column's header title. It is empty while the grid has no
        // model.
        label->setAccessibleName(
            m_grid->model() ? m_grid->model()->headerData(it.key(), Qt::Horizontal).toString()
                            : QString());
        label->setContentsMargins(4, 0, 4, 0);
        label->show();
        m_labels.insert(it.key(), label);
    }
    placeLabels();
}

QString FooterLine::text(int column) const
{
    const QLabel* label = m_labels.value(column);
    return label ? label->text() : QString();
}

void FooterLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
}

void FooterLine::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeLabels();
}

void FooterLine::placeLabels()
{
    const QHeaderView* header = m_grid->horizontalHeader();
    // The grid is a sibling: both positions are taken in the window's coordinates.
    const int origin = m_grid->viewport()->mapTo(window(), QPoint(0, 0)).x() -
                       mapTo(window(), QPoint(0, 0)).x();
    for (auto it = m_labels.cbegin(); it != m_labels.cend(); ++it) {
        // A label whose column is hidden is hidden with it.
        const bool shown = !header->isSectionHidden(it.key());
        it.value()->setVisible(shown);
        if (shown) {
            // Example: the viewport starts at window x 12 and the footer at x 10, so origin is 2.
            // A column at viewport position 100 then gets its label at x 102, as wide as the
            // section and as tall as the footer.
            it.value()->setGeometry(origin + header->sectionViewportPosition(it.key()), 0,
                                    header->sectionSize(it.key()), height());
        }
    }
}
