// The picture over an empty scales grid can be read and says what to do.
#include "app/Images.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Relative luminance of a colour as contrast rules for text define it.
double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST(EmptyScalesHint, IsReadableAndSaysWhatToDo)
{
    for (const QSize size : {QSize(700, 300), QSize(1500, 700)}) {
        const QImage picture = Images::emptyScalesBackground(size).toImage();
        const QRgb paper = picture.pixel(0, 0);
        // The ink is the colour furthest from the paper: the letters' cores.
        double best = 1;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                best = std::max(best, contrast(paper, picture.pixel(x, y)));
            }
        }
        EXPECT_GE(best, 4.5) << size.width() << "x" << size.height();
    }
    const QString hint = Images::emptyScalesHint();
    EXPECT_TRUE(hint.contains(QStringLiteral("«Найти»"))) << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("«Добавить вручную»"))) << hint.toStdString();
}
