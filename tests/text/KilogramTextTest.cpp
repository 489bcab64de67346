/*
 * Checks that KilogramText and KilogramTexts::Format write a gram count the same way: whole
 * kilograms, the decimal separator, then exactly three digits of grams. The first test fixes the
 * digits with a comma across the whole qint64 range. The second changes the default locale and
 * shows that both functions take its decimal point, with Format receiving it as UTF-8 bytes.
 */
#include "text/KilogramText.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// ---- Kilogram texts ----

struct KilogramCase {
    qint64 grams;
    const char* text;
};

TEST(KilogramTextTest, WholeKilogramsThenThreeDigitsOfGrams)
{
    // The qint64 extremes show that both ends of the range are written in full. -5 giving "-0,005"
    // shows the minus is kept even when the kilogram part is 0.
    const KilogramCase cases[] = {
        {1234, "1,234"},
        {5, "0,005"},
        {1000, "1,000"},
        {0, "0,000"},
        {-1234, "-1,234"},
        {-5, "-0,005"},
        {999, "0,999"},
        {-1000, "-1,000"},
        {3000000000000, "3000000000,000"},
        {std::numeric_limits<qint64>::max(), "9223372036854775,807"},
        {std::numeric_limits<qint64>::min(), "-9223372036854775,808"},
    };
    for (const KilogramCase& item : cases) {
        EXPECT_EQ(KilogramText(item.grams), QString::fromLatin1(item.text)) << item.grams;
        // The import's own formatting writes the same text.
        char buffer[KilogramTexts::kBufferSize];
        const std::size_t length = KilogramTexts::Format(item.grams, ",", buffer);
        EXPECT_EQ(std::string(buffer, length), item.text) << item.grams;
    }
}

TEST(KilogramTextTest, SeparatorIsTheUserLocales)
{
    const QLocale locales[] = {QLocale::c(), QLocale(QLocale::Arabic, QLocale::Egypt),
                               QLocale(QLocale::Russian, QLocale::Russia)};
    for (const QLocale& locale : locales) {
        // KilogramText reads the default locale, so the locale is set before each pair of calls.
        QLocale::setDefault(locale);
        const QString separator = locale.decimalPoint();
        EXPECT_EQ(KilogramText(-1234), QStringLiteral("-1") + separator + QStringLiteral("234"));
        const QByteArray utf8 = separator.toUtf8();
        char buffer[KilogramTexts::kBufferSize];
        // Format returns a byte length and takes the separator as UTF-8, so the buffer is decoded
        // as UTF-8 before the comparison.
        const std::size_t length = KilogramTexts::Format(
            -1234, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
            buffer);
        EXPECT_EQ(QString::fromUtf8(buffer, static_cast<qsizetype>(length)), KilogramText(-1234));
    }
    // The last one is the test programs' own locale.
}

} // namespace
