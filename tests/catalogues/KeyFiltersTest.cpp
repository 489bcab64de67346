/*
 * Tests the key filters of the catalogue edits, each of which decides whether a typed character
 * may go into an edit. Each test builds a table of cases (the edit's current text, whether part of
 * it is selected, the typed character, and the expected verdict) and hands it to checkCases with a
 * lambda that calls one filter. The length filters let any character through until the limit. The
 * weight, operator code and PIN filters take only digits and backspace, each with its own stopping
 * rule.
 */
#include "catalogues/KeyFilters.h"

#include <gtest/gtest.h>

namespace {

// The characters the filters receive for these keys. Backspace passes every filter shown, and
// Ctrl+V and Enter count as non-digits in the digit filters.
const QChar kBackspace(8);
const QChar kCtrlV(22);
const QChar kEnter(13);

// One row of a case table. The passes field holds the verdict the filter must give for typed added
// to text, with or without a selection.
struct KeyCase {
    QString text;
    bool hasSelection;
    QChar typed;
    bool passes;
};

// Runs every case through the filter and, on a mismatch, names the edit, the text and the typed
// code point in hex. For example, Ctrl+V in the weight edit is reported as "weight: text "12"
// typed U+16".
void checkCases(const char* edit, const std::vector<KeyCase>& cases,
                const std::function<bool(const KeyCase&)>& filter)
{
    for (const KeyCase& item : cases) {
        EXPECT_EQ(filter(item), item.passes)
            << edit << ": text \"" << item.text.toStdString() << "\" typed U+" << std::hex
            << int(item.typed.unicode()) << (item.hasSelection ? " over a selection" : "");
    }
}

// limitedLength counts characters only. At 15 characters one more of any kind passes, whether
// Cyrillic or a control character. At 16 everything except backspace is refused, with or without a
// selection, so the goods code stops at 16 characters.
TEST(KeyFiltersTest, GoodsCodeNameAndSearchLimitTheLengthOnly)
{
    const QString fifteen(15, QLatin1Char('x'));
    const QString sixteen(16, QLatin1Char('x'));
    checkCases("goods code",
               {{QString(), false, QLatin1Char('A'), true},
                {fifteen, false, QChar(0x0416), true}, // Cyrillic letter
                {fifteen, false, kCtrlV, true},        // control characters pass too
                {sixteen, false, QLatin1Char('1'), false},
                {sixteen, true, QLatin1Char('1'), false}, // a selection does not help
                {sixteen, false, kBackspace, true}},
               [](const KeyCase& c) {
                   return KeyFilters::limitedLength(c.text, c.typed, KeyFilters::kGoodsCodeLength);
               });
    // The same rule at the other limits: goods names and search stop at 32 characters, and
    // operator names at 64.
    EXPECT_TRUE(KeyFilters::limitedLength(QString(31, QLatin1Char('a')), QLatin1Char('b'), KeyFilters::kGoodsNameLength));
    EXPECT_FALSE(KeyFilters::limitedLength(QString(32, QLatin1Char('a')), QLatin1Char('b'), KeyFilters::kGoodsNameLength));
    EXPECT_FALSE(KeyFilters::limitedLength(QString(32, QLatin1Char('a')), QLatin1Char('b'), KeyFilters::kSearchLength));
    EXPECT_TRUE(KeyFilters::limitedLength(QString(63, QLatin1Char('a')), QLatin1Char('b'), KeyFilters::kOperatorNameLength));
    EXPECT_FALSE(KeyFilters::limitedLength(QString(64, QLatin1Char('a')), QLatin1Char('b'), KeyFilters::kOperatorNameLength));
}

// Only digits pass, up to ten. At ten digits a digit still passes when part of the text is
// selected, since it replaces the selection, but a letter never does. Ctrl+V and Enter are refused
// like any non-digit.
TEST(KeyFiltersTest, WeightsTakeTenDigitsOrADigitOverASelection)
{
    checkCases("weight",
               {{QString(), false, QLatin1Char('0'), true},
                {QStringLiteral("12"), false, QLatin1Char('9'), true},
                {QStringLiteral("12"), false, QLatin1Char('a'), false},
                {QStringLiteral("12"), false, QLatin1Char('-'), false},
                {QStringLiteral("12"), false, kCtrlV, false},
                {QStringLiteral("12"), false, kEnter, false},
                {QStringLiteral("999999999"), false, QLatin1Char('9'), true},
                {QStringLiteral("9999999999"), false, QLatin1Char('9'), false},
                {QStringLiteral("9999999999"), true, QLatin1Char('9'), true},
                {QStringLiteral("9999999999"), true, QLatin1Char('x'), false},
                {QStringLiteral("9999999999"), false, kBackspace, true}},
               [](const KeyCase& c) { return KeyFilters::weightDigit(c.text, c.hasSelection, c.typed); });
}

// The verdict follows the value of the text already typed. Below 2147483647 a digit passes, so
// 2147483646 takes one more. At or above it a digit is refused, and so is any digit after a text
// starting with a minus sign. Leading zeros add nothing, and text that is no number counts as 0.
TEST(KeyFiltersTest, OperatorCodeStopsAtTheLargestCode)
{
    checkCases("operator code",
               {{QString(), false, QLatin1Char('7'), true},
                {QStringLiteral("12"), false, QLatin1Char('x'), false},
                {QStringLiteral("12"), false, kCtrlV, false},
                {QStringLiteral("2147483646"), false, QLatin1Char('1'), true},
                {QStringLiteral("2147483647"), false, QLatin1Char('1'), false},
                {QStringLiteral("21474836461"), false, QLatin1Char('0'), false},
                {QStringLiteral("2147483647"), false, kBackspace, true},
                // Leading zeros do not raise the number.
                {QStringLiteral("0000000000007"), false, QLatin1Char('5'), true},
                // A text that is no number (pasted) counts as 0.
                {QStringLiteral("abc"), false, QLatin1Char('5'), true},
                {QStringLiteral("-5"), false, QLatin1Char('5'), false}},
               [](const KeyCase& c) { return KeyFilters::operatorCodeDigit(c.text, c.typed); });
}

// Ten digits at most. Unlike the weight filter, pinDigit is not told about a selection, so an
// eleventh digit is refused even over selected text.
TEST(KeyFiltersTest, PinTakesTenDigitsEvenOverASelection)
{
    checkCases("PIN",
               {{QString(), false, QLatin1Char('0'), true},
                {QStringLiteral("123"), false, QLatin1Char('a'), false},
                {QStringLiteral("123456789"), false, QLatin1Char('0'), true},
                {QStringLiteral("1234567890"), false, QLatin1Char('1'), false},
                {QStringLiteral("1234567890"), true, QLatin1Char('1'), false},
                {QStringLiteral("1234567890"), false, kBackspace, true}},
               [](const KeyCase& c) { return KeyFilters::pinDigit(c.text, c.typed); });
}

} // namespace
