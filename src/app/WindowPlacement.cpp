/*
 * Computes and stores where the main window opens. restore collects the free area of every screen,
 * reads the remembered rectangle from QSettings and lets restoredPlace choose between that
 * rectangle, fitted to the screen that holds the middle of its top edge, and a centred 80 %
 * rectangle on the primary screen. save writes the normal geometry and the maximised flag under
 * the same two keys that restore reads.
 */
#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>

namespace WindowPlacement {

namespace {

const QString kGeometryKey = QStringLiteral("MainWindow/geometry");
const QString kMaximizedKey = QStringLiteral("MainWindow/maximized");

// Keeps the rectangle's size at least the window's smallest and, where the screen allows,
// moves it wholly onto the screen.
QRect fitted(QRect place, const QRect& available, const QSize& minimum)
{
    // Shrinking to the screen comes before growing to the minimum, so the minimum wins on a screen
    // smaller than it; the moves below then pin the left or top edge to the screen's edge.
    place.setSize(place.size().boundedTo(available.size()).expandedTo(minimum));
    // right() is the last pixel, one short of left + width, hence the + 1. Example: available left
    // 0, right 1919, width 800, left 1500: min(1500, 1120) = 1120, max(0, 1120) = 1120, so the
    // right edge ends at pixel 1919.
    place.moveLeft(
        std::max(available.left(), std::min(place.left(), available.right() + 1 - place.width())));
    place.moveTop(
        std::max(available.top(), std::min(place.top(), available.bottom() + 1 - place.height())));
    return place;
}

} // namespace

QRect firstPlace(const QRect& available, const QSize& minimum)
{
    // Example: a free area of 1920×1040 gives 1536×832, unless the minimum size is larger.
    QRect place(QPoint(0, 0), (QSizeF(available.size()) * 0.8).toSize().expandedTo(minimum));
    place.moveCenter(available.center());
    return place;
}

QRect restoredPlace(const QRect& remembered, const QList<QRect>& screens, const QRect& primary,
                    const QSize& minimum)
{
    if (remembered.isValid()) {
        // Only this point decides, so a window whose caption point lies on no screen falls back to
        // the first place even if its other parts are still visible.
        const QPoint caption(remembered.center().x(), remembered.top());
        for (const QRect& screen : screens) {
            if (screen.contains(caption)) {
                return fitted(remembered, screen, minimum);
            }
        }
    }
    return firstPlace(primary, minimum);
}

void restore(QWidget& window)
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->availableGeometry());
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    // With no primary screen, a 1024×768 area at the origin is used.
    const QRect primaryArea = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
    QSettings settings;
    window.setGeometry(restoredPlace(settings.value(kGeometryKey).toRect(), screens, primaryArea,
                                     window.minimumSize()));
    // The geometry is set before the maximised state, so leaving maximised returns the window to
    // the restored place.
    if (settings.value(kMaximizedKey, false).toBool()) {
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
}

void save(const QWidget& window)
{
    QSettings settings;
    // The place it returns to when no longer maximised.
    settings.setValue(kGeometryKey,
                      window.isMaximized() ? window.normalGeometry() : window.geometry());
    settings.setValue(kMaximizedKey, window.isMaximized());
}

} // namespace WindowPlacement
