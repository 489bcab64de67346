/*
 * Draws every tab itself, all at one fixed 73 x 80 size. For each tab it first lets the style draw
 * the tab's shape, then draws the icon centred horizontally 4 pixels below the tab's top, then the
 * caption beneath it, in bold for the current tab.
 */
#include "app/SideTabBar.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace {
constexpr int kTabWidth = 73;
constexpr int kTabHeight = 80;
constexpr int kPictureSide = 50;
} // namespace

SideTabBar::SideTabBar(QWidget* parent) : QTabBar(parent)
{
    setIconSize(QSize(kPictureSide, kPictureSide));
    // Without expanding, the tabs keep their hinted size instead of stretching over the whole
    // strip.
    setExpanding(false);
}

QSize SideTabBar::tabSizeHint(int) const { return QSize(kTabWidth, kTabHeight); }

void SideTabBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    for (int index = 0; index < count(); ++index) {
        QStyleOptionTab option;
        initStyleOption(&option, index);
        // Draw the tab's shape as the style wants it, then our own upright content.
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        const QRect rect = tabRect(index);
        // A disabled bar draws its pictures in the disabled icon mode and its captions in the
        // disabled text colour.
        const QPixmap picture = tabIcon(index).pixmap(kPictureSide, kPictureSide,
                                                      isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // The picture is centred across the tab: (73 - 50) / 2 gives an offset of 11 pixels.
        painter.drawPixmap(rect.left() + (rect.width() - kPictureSide) / 2, rect.top() + 4, picture);
        QFont font = painter.font();
        font.setBold(index == currentIndex());
        painter.setFont(font);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        // The caption starts 56 pixels below the tab's top (50 + 6), leaving 24 pixels of an
        // 80-pixel tab for the text.
        const QRect captionRect(rect.left(), rect.top() + kPictureSide + 6, rect.width(),
                                rect.height() - kPictureSide - 6);
        painter.drawText(captionRect, Qt::AlignHCenter | Qt::AlignTop, tabText(index));
    }
}
