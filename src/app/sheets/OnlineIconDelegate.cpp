/*
 * Paints a cell as a status icon. It draws the style's item background first, selection included,
 * then a small online or offline picture. The picture is chosen by comparing the cell's text with
 * ScalesList::kOnline.
 */
#include "app/sheets/OnlineIconDelegate.h"

#include "app/Images.h"
#include "scales/ScalesList.h"

#include <QApplication>
#include <QPainter>

QPoint OnlineIconDelegate::iconPosition(const QRect& cell)
{
    // Centres a 15-pixel-wide area in the cell, shifted 2 pixels right and 2 down. Example: a cell
    // at x 0 that is 31 wide puts the icon at x 2 + 8 = 10.
    return QPoint(cell.left() + 2 + (cell.width() - 15) / 2, cell.top() + 2);
}

void OnlineIconDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    // The cell's own background (selection included), without its text.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);
    // Any text other than kOnline, an empty cell included, shows the offline picture.
    const bool online = index.data().toString() == ScalesList::kOnline;
    painter->drawPixmap(iconPosition(option.rect),
                        Images::micro(online ? Images::MicroOnline : Images::MicroOffline));
}
