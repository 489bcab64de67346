#pragma once

#include <QList>
#include <QRect>

class QWidget;

// Where the main window opens: a share of the screen on the first start, then where the user
// left it, as long as a present screen still shows it.
namespace WindowPlacement {

// The first start: 80 % of the screen's free area, never below the window's smallest size,
// centred on that area.
QRect firstPlace(const QRect& available, const QSize& minimum);

// The remembered place when the top of its middle lies on one of the screens (the caption
// stays within reach), kept inside that screen; otherwise the first start's place on the
// primary screen.
QRect restoredPlace(const QRect& remembered, const QList<QRect>& screens, const QRect& primary,
                    const QSize& minimum);

// Places the window from the user's settings (the first start's place when none are stored).
void restore(QWidget& window);
// Remembers the window's place and whether it is maximised, for the next start.
void save(const QWidget& window);

} // namespace WindowPlacement
