#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Checks of JSON tokens, as the registration import reads them, and of whole JSON texts, for
// where a reader must know that bytes it does not read are JSON too (the import's pieces, a
// unit's status answer), by the grammar alone, whatever the size of a number. Inline: the
// import calls the token checks for every field of every registration.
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

// The length of the UTF-8 sequence at `index` (1 to 4), or 0 when no valid one begins there.
inline std::size_t Utf8SequenceLength(std::string_view text, std::size_t index)
{
    const auto byte = [&](std::size_t at) {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
    };
    const unsigned lead = byte(index);
    if (lead < 0x80) {
        return index < text.size() ? 1 : 0;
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
        return 0;
    }
    const unsigned second = byte(index + 1);
    if (second < low || second > high) {
        return 0;
    }
    for (std::size_t next = 2; next < length; ++next) {
        if ((byte(index + next) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// The offset of the first byte that does not begin a valid UTF-8 sequence, or the size.
inline std::size_t Utf8FaultOffset(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t length = Utf8SequenceLength(text, index);
        if (length == 0) {
            return index;
        }
        index += length;
    }
    return text.size();
}

constexpr std::size_t kNoFault = static_cast<std::size_t>(-1);

// The four hex digits of a \u escape at `at`, false when they are not all there.
inline bool HexCode(std::string_view text, std::size_t at, unsigned* code)
{
    if (at + 4 > text.size()) {
        return false;
    }
    *code = 0;
    for (std::size_t index = at; index < at + 4; ++index) {
        const char digit = text[index];
        unsigned value = 0;
        if (IsDigit(digit)) {
            value = static_cast<unsigned>(digit - '0');
        } else if (digit >= 'a' && digit <= 'f') {
            value = static_cast<unsigned>(digit - 'a' + 10);
        } else if (digit >= 'A' && digit <= 'F') {
            value = static_cast<unsigned>(digit - 'A' + 10);
        } else {
            return false;
        }
        *code = *code * 16 + value;
    }
    return true;
}

// Checks the string whose opening quote is at `start`: kNoFault and `*end` after its closing
// quote, or where it fails. A bad escape fails at the opening quote, as a token that is no
// JSON does; a control character or a byte that is no UTF-8 fails where it is; a string that
// does not end fails at the end of the text. A surrogate escape must be the first half of a
// pair followed by the second.
inline std::size_t StringFault(std::string_view text, std::size_t start, std::size_t* end)
{
    static constexpr std::string_view kEscapes = "\"\\/bfnrt";
    std::size_t index = start + 1;
    while (index < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[index]);
        if (byte == '"') {
            *end = index + 1;
            return kNoFault;
        }
        if (byte < 0x20) {
            return index;
        }
        if (byte >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text, index);
            if (length == 0) {
                return index;
            }
            index += length;
            continue;
        }
        if (byte != '\\') {
            ++index;
            continue;
        }
        if (index + 1 >= text.size()) {
            return text.size();
        }
        const char escape = text[index + 1];
        if (escape != 'u') {
            if (kEscapes.find(escape) == std::string_view::npos) {
                return start;
            }
            index += 2;
            continue;
        }
        unsigned code = 0;
        if (!HexCode(text, index + 2, &code)) {
            return start;
        }
        index += 6;
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return start;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned second = 0;
            if (index + 1 >= text.size() || text[index] != '\\' || text[index + 1] != 'u' ||
                !HexCode(text, index + 2, &second) || second < 0xDC00 || second > 0xDFFF) {
                return start;
            }
            index += 6;
        }
    }
    return text.size();
}

// Where a number or a literal ends: at blanks, punctuation or a quote.
inline bool EndsToken(char c)
{
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case ',':
    case ':':
    case '[':
    case ']':
    case '{':
    case '}':
    case '"': return true;
    default: return false;
    }
}

// Checks that `text` is one JSON value with nothing but blanks around it, nested to any
// depth: kNoFault, or the offset where it stops being one. A token that is no number or
// literal fails at its first byte and a string as StringFault says; a byte that cannot
// follow what is before it fails where it is; text that ends too early fails at its size.
// `tick(offset)` is called about every `tickBytes`, for callers that must keep a window
// answering over long texts.
template <typename Tick>
std::size_t ValueFault(std::string_view text, Tick&& tick, std::size_t tickBytes = 1 << 20)
{
    enum class Expect { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose, End };
    std::string scopes; // '{' or '[' for every open bracket
    Expect expect = Expect::Value;
    std::size_t nextTick = tickBytes;
    std::size_t index = 0;
    const std::size_t size = text.size();
    const auto afterValue = [&] { return scopes.empty() ? Expect::End : Expect::CommaOrClose; };
    for (;;) {
        while (index < size && IsSpace(text[index])) {
            ++index;
        }
        if (index >= nextTick) {
            tick(index);
            nextTick = index + tickBytes;
        }
        if (index == size) {
            return expect == Expect::End ? kNoFault : size;
        }
        const char c = text[index];
        switch (expect) {
        case Expect::End: return index;
        case Expect::Colon:
            if (c != ':') {
                return index;
            }
            ++index;
            expect = Expect::Value;
            continue;
        case Expect::CommaOrClose:
            if (c == ',') {
                ++index;
                expect = scopes.back() == '{' ? Expect::Key : Expect::Value;
                continue;
            }
            if (c != (scopes.back() == '{' ? '}' : ']')) {
                return index;
            }
            ++index;
            scopes.pop_back();
            expect = afterValue();
            continue;
        case Expect::KeyOrClose:
            if (c == '}') {
                ++index;
                scopes.pop_back();
                expect = afterValue();
                continue;
            }
            [[fallthrough]];
        case Expect::Key: {
            if (c != '"') {
                return index;
            }
            const std::size_t fault = StringFault(text, index, &index);
            if (fault != kNoFault) {
                return fault;
            }
            expect = Expect::Colon;
            continue;
        }
        case Expect::ValueOrClose:
            if (c == ']') {
                ++index;
                scopes.pop_back();
                expect = afterValue();
                continue;
            }
            [[fallthrough]];
        case Expect::Value: break;
        }
        if (c == '{' || c == '[') {
            scopes.push_back(c);
            ++index;
            expect = c == '{' ? Expect::KeyOrClose : Expect::ValueOrClose;
            continue;
        }
        if (c == '"') {
            const std::size_t fault = StringFault(text, index, &index);
            if (fault != kNoFault) {
                return fault;
            }
        } else {
            std::size_t end = index;
            while (end < size && !EndsToken(text[end])) {
                ++end;
            }
            if (!IsLiteralOrNumber(text.substr(index, end - index))) {
                return index;
            }
            index = end;
        }
        expect = afterValue();
    }
}

inline std::size_t ValueFault(std::string_view text)
{
    return ValueFault(text, [](std::size_t) {});
}

} // namespace JsonTokens
