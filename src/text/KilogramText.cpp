/*
 * Format writes the text into a buffer the caller owns, with no allocation. KilogramText is a thin
 * wrapper around it that passes the locale's decimal point as UTF-8 and decodes the bytes.
 */
#include "text/KilogramText.h"

#include <QByteArray>
#include <QLocale>

#include <algorithm>
#include <cstring>

namespace KilogramTexts {

std::size_t Format(qint64 grams, std::string_view separator, char* buffer)
{
    // The magnitude as unsigned, so that the most negative weight needs no special case.
    const bool negative = grams < 0;
    const quint64 magnitude =
        negative ? 0 - static_cast<quint64>(grams) : static_cast<quint64>(grams);
    quint64 kilograms = magnitude / 1000;
    const unsigned rest = static_cast<unsigned>(magnitude % 1000);

    // 20 digits hold any unsigned 64-bit value, far more than the kilograms can reach.
    char digits[20];
    std::size_t count = 0;
    // Digits are collected lowest first and copied back in reverse below. The do-while writes at
    // least one digit, so 5 g starts with "0".
    do {
        digits[count++] = static_cast<char>('0' + kilograms % 10);
        kilograms /= 10;
    } while (kilograms != 0);

    std::size_t length = 0;
    if (negative) {
        buffer[length++] = '-';
    }
    while (count > 0) {
        buffer[length++] = digits[--count];
    }
    if (separator.size() == 1) {
        buffer[length++] = separator.front(); // the usual case, without a copy call
    } else {
        // A longer separator is cut here, which keeps the text within kBufferSize.
        const std::size_t separatorLength = std::min(separator.size(), kMaxSeparatorBytes);
        std::memcpy(buffer + length, separator.data(), separatorLength);
        length += separatorLength;
    }
    // The grams always take three digits with leading zeros: 5 g gives "005", and 1234 g with a
    // comma gives "1,234".
    buffer[length++] = static_cast<char>('0' + rest / 100);
    buffer[length++] = static_cast<char>('0' + rest / 10 % 10);
    buffer[length++] = static_cast<char>('0' + rest % 10);
    return length;
}

} // namespace KilogramTexts

QString KilogramText(qint64 grams)
{
    const QByteArray separator = QLocale().decimalPoint().toUtf8();
    char buffer[KilogramTexts::kBufferSize];
    const std::size_t length = KilogramTexts::Format(
        grams, std::string_view(separator.constData(), static_cast<std::size_t>(separator.size())),
        buffer);
    return QString::fromUtf8(buffer, static_cast<qsizetype>(length));
}
