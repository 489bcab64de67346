#include "app/sheets/FooterLine.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>

FooterLine::FooterLine(QTableView* grid, QWidget* parent) : QWidget(parent), m_grid(grid)
{
    setFixedHeight(fontMetrics().height() + 8);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { update(); });
    connect(grid->horizontalHeader(), &QHeaderView::geometriesChanged, this, [this] { update(); });
}

void FooterLine::setTexts(const QMap<int, QString>& textByColumn)
{
    m_texts = textByColumn;
    update();
}

void FooterLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    const QHeaderView* header = m_grid->horizontalHeader();
    // The grid is a sibling: both positions are taken in the window's coordinates.
    const int origin = m_grid->viewport()->mapTo(window(), QPoint(0, 0)).x() -
                       mapTo(window(), QPoint(0, 0)).x();
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it) {
        if (header->isSectionHidden(it.key())) {
            continue;
        }
        const QRect cell(origin + header->sectionViewportPosition(it.key()), 0,
                         header->sectionSize(it.key()), height());
        painter.drawText(cell.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, it.value());
    }
}
