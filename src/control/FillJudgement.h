#pragma once

#include "control/FillGroup.h"
#include "control/FillSamples.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The average system's judgement of one goods item's packs against its nominal quantity Qn:
// the mean not below Qn, at most 2.5 % of the packs below T1 = Qn − TNE, none below
// T2 = Qn − 2·TNE. Every comparison is made on whole numbers.
struct FillJudgement {
    enum class Verdict { NoNominal, NoJudgement, Conforms, Fails };

    std::optional<qint64> nominalGr;
    std::optional<qint64> tneTenths; // none without a nominal, or below 5 g
    qint64 belowT1 = 0;
    qint64 belowT2 = 0;
    qint64 giveAwayGr = 0; // beyond the nominal, Σ max(0, w − Qn)
    Verdict verdict = Verdict::NoNominal;
    bool meanBelowNominal = false;
    bool tooManyBelowT1 = false;
    bool anyBelowT2 = false;

    // "Соответствует", "Не соответствует: <the rules that failed>", "Номинал не задан", "—".
    QString verdictText() const;
};

// The thresholds of a nominal; none without one.
std::optional<FillThresholds> ThresholdsFor(std::optional<qint64> nominalGr);

// The verdict on a group from its sums and what its packs counted against the thresholds of
// the nominal (FillSamples::tally).
FillJudgement Judge(const FillGroup& group, std::optional<qint64> nominalGr,
                    const FillTally& tally);

// The texts of a group's statistics, with the locale's decimal separator.
namespace FillTexts {

// The mean in grams with two decimals, rounded once, halves to even.
QString Mean(qint64 sumGr, qint64 count);

// The sample standard deviation in grams with two decimals; "—" for fewer than two packs.
QString Deviation(qint64 count, qint64 sumGr, WideSum sumOfSquares);

} // namespace FillTexts
