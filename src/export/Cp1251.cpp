/*
 * Converts text to Windows-1251 bytes through two lookups: bytes below 0x80 pass as they are, and
 * higher characters are found in a reverse index built from kHighHalf. append walks UTF-16 code
 * units, folds each surrogate pair into a single '?', and sends every other unit to byteOf. encode
 * is append into a fresh string copied into a QByteArray. The reverse index is a function-local
 * static, so it is built on first use and shared by every later call.
 */
#include "export/Cp1251.h"

namespace Cp1251 {

// clang-format off
const std::array<char16_t, 128> kHighHalf = {
    // 0x80
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    // 0x90
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    // 0xA0
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    // 0xB0
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    // 0xD0
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    // 0xE0
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xF0
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// clang-format on

namespace {

// The reverse of the table for the whole 16-bit range, built once: 0 means "not held"
// (the NUL character itself is ASCII and never looked up here).
const std::array<unsigned char, 0x10000>& reverseTable()
{
    // Built once, on the first call, and then shared. Each non-zero table entry points back to its
    // byte 0x80 + index. Every other slot stays 0, which byteOf reads as "no byte".
    static const auto table = [] {
        std::array<unsigned char, 0x10000> result{};
        for (int index = 0; index < 128; ++index) {
            if (kHighHalf[index] != 0) {
                result[kHighHalf[index]] = static_cast<unsigned char>(0x80 + index);
            }
        }
        return result;
    }();
    return table;
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

// Looks up the character's byte. Units below 0x80 skip the table, so a 0 from the table can only
// mean the character is missing, and it becomes '?'.
char byteOf(char16_t character)
{
    if (character < 0x80) {
        return static_cast<char>(character);
    }
    const unsigned char byte = reverseTable()[character];
    return byte != 0 ? static_cast<char>(byte) : '?';
}

void append(std::string& out, QStringView text)
{
    const qsizetype size = text.size();
    for (qsizetype index = 0; index < size; ++index) {
        const char16_t unit = text[index].unicode();
        // A pair counts only when a low surrogate actually follows. A lone surrogate of either
        // kind falls through to byteOf, which finds no byte for it and writes '?'.
        if (isHighSurrogate(unit) && index + 1 < size &&
            isLowSurrogate(text[index + 1].unicode())) {
            ++index; // one character, one '?'
            out += '?';
            continue;
        }
        out += byteOf(unit);
    }
}

QByteArray encode(QStringView text)
{
    std::string bytes;
    // The output has one byte per code unit at most, since a pair yields a single '?'. The reserve
    // therefore covers the whole result.
    bytes.reserve(static_cast<size_t>(text.size()));
    append(bytes, text);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace Cp1251
