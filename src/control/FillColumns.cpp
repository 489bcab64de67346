/*
 * Maps a fill-control row and a column number to a title and a cell text. Cells read only the
 * row's code, name, group sums and judgement.
 */
#include "control/FillColumns.h"

#include "control/FillControl.h"
#include "control/Tolerance.h"
#include "text/FigureTexts.h"
#include "text/KilogramText.h"

#include <array>

namespace FillColumns {

namespace {

// One title per Column, in the enum's order, with the array's size fixed at ColumnCount.
const std::array<const char*, ColumnCount> kTitles = {
    "Код товара",
    "Наименование товара",
    "Кол-во, шт.",
    "Среднее, г",
    "СКО, г",
    "Мин., г",
    "Макс., г",
    "Номинал, г",
    "TNE, г",
    "Ниже Qn − TNE, шт.",
    "Ниже Qn − TNE, %",
    "Ниже Qn − 2·TNE, шт.",
    "Перевес сверх номинала, кг",
    "Перевес, % от Qn·n",
    "Заключение",
};

const QString kDash = QStringLiteral("—");

} // namespace

const char* TitleUtf8(int column)
{
    // A column out of range gives an empty text instead of reading past the array.
    return column >= 0 && column < ColumnCount ? kTitles[column] : "";
}

QString Title(int column)
{
    return QString::fromUtf8(TitleUtf8(column));
}

QString Text(const FillRow& row, int column)
{
    const FillGroup& group = row.group;
    const FillJudgement& judgement = row.judgement;
    // Figures that need a nominal, and a TNE for the counts below the thresholds.
    const bool nominal = judgement.nominalGr.has_value();
    const bool judged = judgement.tneTenths.has_value();
    switch (column) {
    case Code: return row.code;
    case Name: return row.name;
    case Count: return QString::number(group.count());
    case Mean: return FillTexts::Mean(group.sumGr(), group.count());
    case Deviation: return FillTexts::Deviation(group.count(), group.sumGr(), group.sumOfSquares());
    case Lightest: return QString::number(group.lightestGr());
    case Heaviest: return QString::number(group.heaviestGr());
    case Nominal: return nominal ? QString::number(*judgement.nominalGr) : QString();
    case Tne:
        return !nominal ? QString() : judged ? Tolerance::TenthsText(*judgement.tneTenths) : kDash;
    case BelowT1: return !nominal ? QString() : judged ? QString::number(judgement.belowT1) : kDash;
    case BelowT1Share:
        return !nominal ? QString()
               : judged ? FigureTexts::PercentText(judgement.belowT1, group.count())
                        : kDash;
    case BelowT2: return !nominal ? QString() : judged ? QString::number(judgement.belowT2) : kDash;
    case GiveAwayKg: return nominal ? KilogramText(judgement.giveAwayGr) : QString();
    case GiveAwayShare:
        // Measures giveAwayGr against Qn·n, with a guard against a zero nominal: Qn 500 g, 100
        // packs and 1000 g give 1000 against 50000.
        return nominal && *judgement.nominalGr > 0
                   ? FigureTexts::PercentText(judgement.giveAwayGr,
                                              *judgement.nominalGr * group.count())
                   : QString();
    case Verdict: return judgement.verdictText();
    default: return QString();
    }
}

} // namespace FillColumns
