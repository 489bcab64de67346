/*
 * Keystroke filters for the catalogue edits. Each decides from the text before the key is applied,
 * plus the typed character, whether that key is accepted.
 */
#include "catalogues/KeyFilters.h"

namespace KeyFilters {

namespace {
bool isAsciiDigit(QChar typed) { return typed >= QLatin1Char('0') && typed <= QLatin1Char('9'); }
} // namespace

bool limitedLength(const QString& text, QChar typed, int limit)
{
    return typed == kBackspace || text.size() < limit;
}

bool weightDigit(const QString& text, bool hasSelection, QChar typed)
{
    if (typed == kBackspace) {
        return true;
    }
    // A selection lets an eleventh digit through because the typed key replaces the selected text.
    return isAsciiDigit(typed) && (text.size() < 10 || hasSelection);
}

bool operatorCodeDigit(const QString& text, QChar typed)
{
    if (typed == kBackspace) {
        return true;
    }
    if (!isAsciiDigit(typed)) {
        return false;
    }
    // Only the text before the key is measured, so "21474836" still accepts a digit, while
    // "2147483647" refuses one.
    bool isNumber = false;
    const qlonglong number = text.toLongLong(&isNumber);
    // A text that is no 64-bit number counts as 0.
    const qlonglong value = isNumber ? number : 0;
    return value >= 0 && value < 2147483647LL;
}

bool pinDigit(const QString& text, QChar typed)
{
    if (typed == kBackspace) {
        return true;
    }
    return isAsciiDigit(typed) && text.size() < 10;
}

} // namespace KeyFilters
