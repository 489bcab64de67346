/*
 * Rounds ratios of whole numbers with RoundedQuotient, then turns the result into a text with
 * HundredthsText or KilogramText; each caller scales the numerator first to pick the unit of the
 * result.
 */
#include "text/FigureTexts.h"

#include "text/KilogramText.h"

#include <QLocale>

namespace FigureTexts {

qint64 RoundedQuotient(qint64 numerator, qint64 denominator)
{
    const qint64 quotient = numerator / denominator;
    const qint64 rest = numerator % denominator; // same sign as the numerator
    const qint64 magnitude = rest < 0 ? -rest : rest;
    // other is the distance to the next whole number away from zero. For 7/2: quotient 3, rest 1,
    // other 1, a tie with an odd quotient, so 4. For 5/2 the result stays 2, and for -7/2 it is
    // -4.
    const qint64 other = denominator - magnitude;
    if (magnitude > other || (magnitude == other && quotient % 2 != 0)) {
        return numerator < 0 ? quotient - 1 : quotient + 1;
    }
    return quotient;
}

QString HundredthsText(qint64 hundredths)
{
    const bool negative = hundredths < 0;
    // Negated as unsigned, so the most negative count needs no special case.
    const quint64 magnitude =
        negative ? 0 - static_cast<quint64>(hundredths) : static_cast<quint64>(hundredths);
    QString text = negative ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 100);
    const unsigned fraction = static_cast<unsigned>(magnitude % 100);
    if (fraction != 0) {
        text += QLocale().decimalPoint();
        // The second decimal is written only when it is not zero: 150 gives "1" and "5".
        text += QLatin1Char(static_cast<char>('0' + fraction / 10));
        if (fraction % 10 != 0) {
            text += QLatin1Char(static_cast<char>('0' + fraction % 10));
        }
    }
    return text;
}

QString PercentText(qint64 count, qint64 n)
{
    return HundredthsText(RoundedQuotient(count * 10000, n));
}

qint64 SecondsPerRegistration(qint64 workSeconds, qint64 n)
{
    return RoundedQuotient(workSeconds, n);
}

QString MinutesText(qint64 workSeconds, qint64 n)
{
    // Rounds to whole seconds first, then to hundredths of a minute: 90 s over one registration
    // gives 9000 / 60 = 150, so "1,5" with a comma.
    return HundredthsText(RoundedQuotient(SecondsPerRegistration(workSeconds, n) * 100, 60));
}

QString HoursText(qint64 workSeconds)
{
    return HundredthsText(RoundedQuotient(workSeconds * 100, 3600));
}

QString AverageWeightText(qint64 sumGr, qint64 n)
{
    return KilogramText(RoundedQuotient(sumGr, n));
}

} // namespace FigureTexts
