#pragma once

#include <QStyledItemDelegate>

// Draws the online column of both scales grids as a status icon only: icon 0 when the text
// is exactly "В сети", icon 1 for anything else (empty included).
class OnlineIconDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The icon's top-left corner in a cell.
    static QPoint iconPosition(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
