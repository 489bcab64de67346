/*
 * Builds the summary line of a fill-control view. Line counts each row's verdict in one pass and
 * reports conforming plus failing rows as checked out of all rows. The agreed helper and
 * PluralForms pick the word forms by count.
 */
#include "control/FillSummary.h"

#include "control/FillControl.h"
#include "text/PluralForms.h"

namespace FillSummary {

namespace {

// "1 соответствует", "21 не соответствует", "2 соответствуют".
QString agreed(qint64 count, const QString& negation)
{
    // The negation carries its own trailing space and is empty for the agreeing count, so the
    // positive phrase has no extra space.
    return QString::number(count) + QLatin1Char(' ') + negation +
           PluralForms::Form(count, QStringLiteral("соответствует"),
                             QStringLiteral("соответствуют"), QStringLiteral("соответствуют"));
}

} // namespace

QString Line(const std::vector<FillRow>& rows)
{
    qint64 conforming = 0;
    qint64 failing = 0;
    qint64 withoutNominal = 0;
    qint64 unjudgeable = 0;
    // Every row falls into exactly one of the four verdict counters.
    for (const FillRow& row : rows) {
        switch (row.judgement.verdict) {
        case FillJudgement::Verdict::Conforms: ++conforming; break;
        case FillJudgement::Verdict::Fails: ++failing; break;
        case FillJudgement::Verdict::NoNominal: ++withoutNominal; break;
        case FillJudgement::Verdict::NoJudgement: ++unjudgeable; break;
        }
    }
    const auto total = static_cast<qint64>(rows.size());
    // Rows with no nominal or too small a nominal count in the total but not as checked. With 3
    // rows (one Conforms, one NoNominal, one NoJudgement) the line reads "Проверено 1 из 3
    // товаров", followed by the clause for nominals under 5 g.
    QString line = QStringLiteral("Проверено %1 из %2 %3: %4, %5, %6 без номинала")
                       .arg(conforming + failing)
                       .arg(total)
                       .arg(PluralForms::Form(total, QStringLiteral("товара"),
                                              QStringLiteral("товаров"), QStringLiteral("товаров")))
                       .arg(agreed(conforming, QString()), agreed(failing, QStringLiteral("не ")),
                            QString::number(withoutNominal));
    if (unjudgeable > 0) {
        // No tolerance is defined below 5 g, so such a nominal cannot be judged.
        line += QStringLiteral(", %1 с номиналом меньше 5 г не оценить").arg(unjudgeable);
    }
    return line;
}

} // namespace FillSummary
