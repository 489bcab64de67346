/*
 * Chooses a form by the last two digits of the magnitude. The teens 11 to 14 are tested before the
 * last digit, so 112 takes the many form and 102 the few form.
 */
#include "text/PluralForms.h"

namespace PluralForms {

QString Form(qint64 count, const QString& one, const QString& few, const QString& many)
{
    const qint64 magnitude = count < 0 ? -count : count;
    const qint64 tens = magnitude % 100;
    const qint64 ones = magnitude % 10;
    if (tens >= 11 && tens <= 14) {
        return many;
    }
    if (ones == 1) {
        return one;
    }
    return ones >= 2 && ones <= 4 ? few : many;
}

} // namespace PluralForms
