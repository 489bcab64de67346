#include "control/Tolerance.h"

#include <QLocale>

namespace Tolerance {

namespace {

// numerator / denominator rounded up; both positive.
qint64 ceilingQuotient(qint64 numerator, qint64 denominator)
{
    return (numerator + denominator - 1) / denominator;
}

// `tenthsOfPercent` / 10 % of Qn grams, in tenths of a gram rounded up:
// Qn * tenthsOfPercent / 1000 g is Qn * tenthsOfPercent / 100 tenths.
qint64 percentOf(qint64 nominalGr, qint64 tenthsOfPercent)
{
    return ceilingQuotient(nominalGr * tenthsOfPercent, 100);
}

} // namespace

std::optional<qint64> TneTenths(qint64 nominalGr)
{
    if (nominalGr < kSmallestNominalGr) {
        return std::nullopt;
    }
    if (nominalGr <= 50) {
        return percentOf(nominalGr, 90); // 9 %
    }
    if (nominalGr <= 100) {
        return 45; // 4.5 g
    }
    if (nominalGr <= 200) {
        return percentOf(nominalGr, 45); // 4.5 %
    }
    if (nominalGr <= 300) {
        return 90; // 9 g
    }
    if (nominalGr <= 500) {
        return percentOf(nominalGr, 30); // 3 %
    }
    if (nominalGr <= 1000) {
        return 150; // 15 g
    }
    if (nominalGr <= 10000) {
        return percentOf(nominalGr, 15); // 1.5 %
    }
    if (nominalGr <= 15000) {
        return 1500; // 150 g
    }
    return percentOf(nominalGr, 10); // 1 %
}

QString TenthsText(qint64 tenths)
{
    const qint64 whole = tenths / 10;
    const qint64 rest = tenths % 10;
    const QString sign = tenths < 0 ? QStringLiteral("-") : QString();
    return sign + QString::number(whole < 0 ? -whole : whole) + QLocale().decimalPoint() +
           QString::number(rest < 0 ? -rest : rest);
}

} // namespace Tolerance
