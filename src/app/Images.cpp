/*
 * Draws the program's pictures in code. The icons are transparent squares: large ones of 50
 * pixels, small ones of 25, status dots of 15. There are also twelve 100-pixel spinner frames and
 * a white placeholder for an empty scales list. prepare scales the painter so that every icon
 * shape is drawn on the same 50×50 grid, whatever the real size. Most icons are blue. Delete,
 * cancel and every dot but the online one are red, and the online dot is green.
 */
#include "app/Images.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace Images {

namespace {

const QColor kBlue(40, 96, 160);
const QColor kGreen(46, 139, 87);
const QColor kRed(200, 60, 50);

QPixmap canvas(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void prepare(QPainter& painter, int side, const QColor& color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is set before the scale, so its width counts in grid units and is scaled with the
    // shapes. At side 50 the width is 3.125.
    painter.setPen(QPen(color, qMax(1.5, side / 16.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // At side 25 the factor is 0.5, so grid point (40, 40) lands on pixel (20, 20).
    painter.scale(side / 50.0, side / 50.0);
}

void drawGoods(QPainter& p)
{
    p.drawRect(10, 18, 30, 24);
    p.drawLine(10, 18, 16, 9);
    p.drawLine(40, 18, 34, 9);
    p.drawLine(16, 9, 34, 9);
    p.drawLine(25, 18, 25, 30);
}

void drawOperators(QPainter& p)
{
    p.drawEllipse(QPointF(25, 16), 8, 8);
    p.drawArc(QRectF(9, 28, 32, 28), 0, 180 * 16);
}

void drawReports(QPainter& p)
{
    p.drawRect(10, 8, 30, 36);
    p.drawLine(16, 36, 16, 28);
    p.drawLine(22, 36, 22, 20);
    p.drawLine(28, 36, 28, 24);
    p.drawLine(34, 36, 34, 16);
}

void drawScales(QPainter& p)
{
    p.drawRect(8, 30, 34, 12);
    p.drawLine(25, 30, 25, 20);
    p.drawLine(12, 20, 38, 20);
    p.drawRect(18, 34, 14, 5);
}

void drawHelp(QPainter& p)
{
    p.drawEllipse(QPointF(25, 25), 17, 17);
    QFont font = p.font();
    // The pixel size is in grid units too and is scaled with the circle.
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(8, 8, 34, 34), Qt::AlignCenter, QStringLiteral("?"));
}

} // namespace

QPixmap large(Large which)
{
    QPixmap pixmap = canvas(50);
    QPainter painter(&pixmap);
    prepare(painter, 50, kBlue);
    switch (which) {
    case LargeGoods: drawGoods(painter); break;
    case LargeOperators: drawOperators(painter); break;
    case LargeReports: drawReports(painter); break;
    case LargeScales: drawScales(painter); break;
    case LargeHelp: drawHelp(painter); break;
    }
    return pixmap;
}

QPixmap small(Small which)
{
    QPixmap pixmap = canvas(25);
    QPainter painter(&pixmap);
    // Delete and cancel draw the same cross; only the red pen sets them apart from the others.
    const bool negative = which == SmallDelete || which == SmallCancel;
    prepare(painter, 25, negative ? kRed : kBlue);
    switch (which) {
    case SmallAdd:
        painter.drawLine(25, 10, 25, 40);
        painter.drawLine(10, 25, 40, 25);
        break;
    case SmallDelete:
    case SmallCancel:
        painter.drawLine(12, 12, 38, 38);
        painter.drawLine(38, 12, 12, 38);
        break;
    case SmallSearch:
        painter.drawEllipse(QPointF(21, 21), 11, 11);
        painter.drawLine(29, 29, 40, 40);
        break;
    case SmallRefresh:
        // Angles are in sixteenths of a degree. The arc starts at 30° and runs 300°, leaving a 60°
        // gap at the right, where the short line stands.
        painter.drawArc(QRectF(10, 10, 30, 30), 30 * 16, 300 * 16);
        painter.drawLine(38, 10, 38, 20);
        break;
    case SmallUpload:
        painter.drawLine(25, 40, 25, 10);
        painter.drawLine(14, 21, 25, 10);
        painter.drawLine(36, 21, 25, 10);
        break;
    case SmallDownload:
        painter.drawLine(25, 10, 25, 40);
        painter.drawLine(14, 29, 25, 40);
        painter.drawLine(36, 29, 25, 40);
        break;
    case SmallExcel:
        painter.drawRect(10, 10, 30, 30);
        painter.drawLine(17, 17, 33, 33);
        painter.drawLine(33, 17, 17, 33);
        break;
    case SmallJson:
        // Uses the painter's default font, scaled with the grid.
        painter.drawText(QRectF(5, 5, 40, 40), Qt::AlignCenter, QStringLiteral("{}"));
        break;
    case SmallSave:
        painter.drawRect(10, 10, 30, 30);
        painter.drawRect(17, 10, 16, 10);
        break;
    case SmallList:
        for (int y : {14, 25, 36}) {
            painter.drawLine(12, y, 38, y);
        }
        break;
    }
    return pixmap;
}

QPixmap micro(Micro which)
{
    QPixmap pixmap = canvas(15);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Only MicroOnline is green; every other value draws red.
    painter.setBrush(which == MicroOnline ? kGreen : kRed);
    painter.drawEllipse(QRectF(2, 2, 11, 11));
    return pixmap;
}

QList<QPixmap> spinFrames()
{
    QList<QPixmap> frames;
    const int count = 12;
    for (int frame = 0; frame < count; ++frame) {
        QPixmap pixmap = canvas(100);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(50, 50);
        for (int spoke = 0; spoke < count; ++spoke) {
            // The spoke equal to the frame has age 0. For frame 3, spoke 4 has age 1 and spoke 2
            // age 11.
            const int age = (spoke - frame + count) % count;
            QColor color = kBlue;
            // With integer division, age 0 gives alpha 255, age 1 gives 239, and age 11 gives 72.
            color.setAlpha(255 - age * 200 / count);
            painter.setPen(QPen(color, 7, Qt::SolidLine, Qt::RoundCap));
            // Twelve spokes 30° apart, each from radius 22 to 40 around the centre.
            const qreal angle = spoke * 2 * M_PI / count;
            painter.drawLine(QPointF(22 * qCos(angle), 22 * qSin(angle)),
                             QPointF(40 * qCos(angle), 40 * qSin(angle)));
        }
        frames.append(pixmap);
    }
    return frames;
}

QString emptyScalesHint()
{
    return QStringLiteral("Нажмите «Найти», чтобы найти весы в сети, или «Добавить вручную»");
}

QPixmap emptyScalesBackground(const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    // Dark enough grey to be read on the white (above 4.5:1), yet plainly not a row.
    painter.setPen(QColor(90, 90, 90));
    QFont font = painter.font();
    // The heading takes a sixth of the height, but at least 12 pixels: 50 for a height of 300.
    font.setPixelSize(qMax(12, size.height() / 6));
    font.setBold(true);
    painter.setFont(font);
    const QRect upper(0, 0, size.width(), size.height() / 2);
    painter.drawText(upper, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("ДОБАВЬТЕ ВЕСЫ"));
    // What to do, under the call, wrapped to the grid's width.
    font.setPixelSize(qMax(12, size.height() / 18));
    font.setBold(false);
    painter.setFont(font);
    // For 600×300 the hint starts at x 60, y 160, is 480 wide, and its font is 16 pixels.
    const QRect lower(size.width() / 10, size.height() / 2 + size.height() / 30,
                      size.width() * 8 / 10, size.height() / 2);
    painter.drawText(lower, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyScalesHint());
    return pixmap;
}

} // namespace Images
