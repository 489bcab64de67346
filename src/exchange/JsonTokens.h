#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Checks of single JSON tokens, as the registration import reads them. Inline: the import
// calls them for every field of every registration.
namespace JsonTokens {

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The token without the JSON whitespace that follows it.
inline std::string_view TrimEnd(std::string_view token)
{
    while (!token.empty() && IsSpace(token.back())) {
        token.remove_suffix(1);
    }
    return token;
}

// A JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
inline bool IsNumber(std::string_view token)
{
    std::size_t index = 0;
    const std::size_t size = token.size();
    const auto digits = [&] {
        const std::size_t first = index;
        while (index < size && IsDigit(token[index])) {
            ++index;
        }
        return index > first;
    };
    if (index < size && token[index] == '-') {
        ++index;
    }
    if (index < size && token[index] == '0') {
        ++index;
    } else if (!digits()) {
        return false;
    }
    if (index < size && token[index] == '.') {
        ++index;
        if (!digits()) {
            return false;
        }
    }
    if (index < size && (token[index] == 'e' || token[index] == 'E')) {
        ++index;
        if (index < size && (token[index] == '+' || token[index] == '-')) {
            ++index;
        }
        if (!digits()) {
            return false;
        }
    }
    return index == size;
}

// A number, true, false or null.
inline bool IsLiteralOrNumber(std::string_view token)
{
    return token == "true" || token == "false" || token == "null" || IsNumber(token);
}

// A plain JSON integer (no fraction, no exponent) within the signed 32-bit range.
inline bool ToInt32(std::string_view token, qint32* value)
{
    const bool negative = !token.empty() && token.front() == '-';
    if (negative) {
        token.remove_prefix(1);
    }
    // Eleven digits exceed the range whatever they are; a leading zero is no JSON integer.
    if (token.empty() || token.size() > 10 || (token.size() > 1 && token.front() == '0')) {
        return false;
    }
    qint64 magnitude = 0;
    for (const char digit : token) {
        if (!IsDigit(digit)) {
            return false;
        }
        magnitude = magnitude * 10 + (digit - '0');
    }
    const qint64 result = negative ? -magnitude : magnitude;
    if (result < INT32_MIN || result > INT32_MAX) {
        return false;
    }
    *value = static_cast<qint32>(result);
    return true;
}

// The offset of the first byte that does not begin a valid UTF-8 sequence, or the size.
inline std::size_t Utf8FaultOffset(std::string_view text)
{
    const auto byte = [&](std::size_t index) {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
    };
    std::size_t index = 0;
    while (index < text.size()) {
        const unsigned lead = byte(index);
        if (lead < 0x80) {
            ++index;
            continue;
        }
        // The range of the second byte and the length, as RFC 3629 lays them out.
        unsigned low = 0x80;
        unsigned high = 0xBF;
        std::size_t length = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return index;
        }
        const unsigned second = byte(index + 1);
        if (second < low || second > high) {
            return index;
        }
        for (std::size_t next = 2; next < length; ++next) {
            if ((byte(index + next) & 0xC0) != 0x80) {
                return index;
            }
        }
        index += length;
    }
    return text.size();
}

} // namespace JsonTokens
