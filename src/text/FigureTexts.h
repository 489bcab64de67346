#pragma once

#include <QString>

// The figures of the reports as texts. All rounding is exact integer arithmetic with halves
// to even.
namespace FigureTexts {

// numerator / denominator rounded to a whole number, halves to even; denominator > 0.
qint64 RoundedQuotient(qint64 numerator, qint64 denominator);

// A count of hundredths in its shortest decimal form with the locale's decimal separator:
// 150 → "1,5", 312 → "3,12", 100 → "1", 0 → "0".
QString HundredthsText(qint64 hundredths);

// count of n as a percentage with two decimals: 1 of 3 → "33,33", 1 of 32 → "3,12".
QString PercentText(qint64 count, qint64 n);

// The work time per registration in whole seconds.
qint64 SecondsPerRegistration(qint64 workSeconds, qint64 n);

// The work time per registration in minutes with two decimals, taken from the whole seconds.
QString MinutesText(qint64 workSeconds, qint64 n);

// The work time in hours with two decimals: 5400 s → "1,5".
QString HoursText(qint64 workSeconds);

// The average weight rounded to a whole gram, as a kilogram text.
QString AverageWeightText(qint64 sumGr, qint64 n);

} // namespace FigureTexts
