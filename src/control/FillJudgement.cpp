/*
 * Turns a group's sums and its counts against the thresholds into the average-system verdict, and
 * formats the mean and the deviation. Thresholds are kept in tenths of a gram, and both texts
 * round only once, from exact integer sums.
 */
#include "control/FillJudgement.h"

#include "control/FillGroup.h"
#include "control/Tolerance.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace {

// numerator / denominator to a whole number, halves to even; denominator > 0.
WideSum roundedQuotient(WideSum numerator, WideSum denominator)
{
    const bool negative = numerator < 0;
    const WideSum magnitude = negative ? -numerator : numerator;
    // Rounds the magnitude and then restores the sign, so halves go to even on both sides: 250/100
    // gives 2, 350/100 gives 4, −350/100 gives −4.
    WideSum quotient = magnitude / denominator;
    const WideSum twiceRemainder = (magnitude % denominator) * 2;
    if (twiceRemainder > denominator || (twiceRemainder == denominator && quotient % 2 != 0)) {
        ++quotient;
    }
    return negative ? -quotient : quotient;
}

// Hundredths as text with two decimals: 123456 → "1234,56".
QString hundredthsText(qint64 hundredths)
{
    // The sign is written separately because −5 hundredths has 0 whole grams; the result is
    // "-0,05" with a comma separator.
    const QString sign = hundredths < 0 ? QStringLiteral("-") : QString();
    const qint64 magnitude = hundredths < 0 ? -hundredths : hundredths;
    return sign + QString::number(magnitude / 100) + QLocale().decimalPoint() +
           QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

const QString kDash = QStringLiteral("—");

} // namespace

std::optional<FillThresholds> ThresholdsFor(std::optional<qint64> nominalGr)
{
    if (!nominalGr) {
        return std::nullopt;
    }
    FillThresholds thresholds;
    thresholds.nominalGr = *nominalGr;
    if (const std::optional<qint64> tne = Tolerance::TneTenths(*nominalGr)) {
        thresholds.judged = true;
        // Qn 500 with a TNE of 150 tenths gives T1 = 4850 and T2 = 4700 tenths. Without a TNE,
        // judged stays false.
        thresholds.t1Tenths = *nominalGr * 10 - *tne;
        thresholds.t2Tenths = *nominalGr * 10 - 2 * *tne;
    }
    return thresholds;
}

FillJudgement Judge(const FillGroup& group, std::optional<qint64> nominalGr, const FillTally& tally)
{
    FillJudgement judgement;
    judgement.nominalGr = nominalGr;
    if (!nominalGr) {
        return judgement;
    }
    judgement.giveAwayGr = tally.giveAwayGr;
    judgement.tneTenths = Tolerance::TneTenths(*nominalGr);
    // A nominal without a TNE still reports the give-away, but no counts and no rules.
    if (!judgement.tneTenths) {
        judgement.verdict = FillJudgement::Verdict::NoJudgement;
        return judgement;
    }
    judgement.belowT1 = tally.belowT1;
    judgement.belowT2 = tally.belowT2;
    const qint64 n = group.count();
    // Compares Σw with Qn·n, so no division is needed.
    judgement.meanBelowNominal = group.sumGr() < *nominalGr * n;
    // At most 2.5 %: belowT1 / n <= 25 / 1000.
    judgement.tooManyBelowT1 = judgement.belowT1 * 40 > n;
    judgement.anyBelowT2 = judgement.belowT2 > 0;
    const bool fails =
        judgement.meanBelowNominal || judgement.tooManyBelowT1 || judgement.anyBelowT2;
    judgement.verdict = fails ? FillJudgement::Verdict::Fails : FillJudgement::Verdict::Conforms;
    return judgement;
}

QString FillJudgement::verdictText() const
{
    switch (verdict) {
    case Verdict::NoNominal: return QStringLiteral("Номинал не задан");
    case Verdict::NoJudgement: return kDash;
    case Verdict::Conforms: return QStringLiteral("Соответствует");
    // Fails leaves the switch to list the rules that failed.
    case Verdict::Fails: break;
    }
    QStringList rules;
    if (meanBelowNominal) {
        rules << QStringLiteral("среднее ниже номинала");
    }
    if (tooManyBelowT1) {
        rules << QStringLiteral("ниже Qn − TNE более 2,5 % упаковок");
    }
    if (anyBelowT2) {
        rules << QStringLiteral("есть упаковки ниже Qn − 2·TNE");
    }
    return QStringLiteral("Не соответствует: ") + rules.join(QStringLiteral("; "));
}

namespace FillTexts {

QString Mean(qint64 sumGr, qint64 count)
{
    if (count <= 0) {
        return kDash;
    }
    // Works in hundredths: Σw 1001 over 8 packs is 100100 / 8 = 12512.5, which rounds to 12512 and
    // reads "125,12".
    return hundredthsText(
        static_cast<qint64>(roundedQuotient(static_cast<WideSum>(sumGr) * 100, count)));
}

QString Deviation(qint64 count, qint64 sumGr, WideSum sumOfSquares)
{
    if (count < 2) {
        return kDash;
    }
    // s² = (n Σw² − (Σw)²) / (n (n − 1)), the numerator exact in 128 bits.
    const WideSum numerator =
        static_cast<WideSum>(count) * sumOfSquares - static_cast<WideSum>(sumGr) * sumGr;
    const long double variance =
        static_cast<long double>(numerator) /
        (static_cast<long double>(count) * static_cast<long double>(count - 1));
    const long double hundredths = std::sqrt(variance) * 100.0L;
    // Only the square root is taken in long double. nearbyint uses the current rounding mode,
    // which is to nearest by default.
    return hundredthsText(static_cast<qint64>(std::nearbyint(hundredths)));
}

} // namespace FillTexts
