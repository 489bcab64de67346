// The Windows-1251 writer of the exported documents, against any UTF-16 text (the input's
// bytes taken two at a time, little-endian; an odd last byte is dropped).
//
// One byte per character: ASCII as it is, a character of the code page's upper half the
// byte whose table entry it is, anything else (a lone surrogate too) '?', and a pair of
// surrogates one '?'. append() adds exactly what encode() gives and keeps what was there.

#include "export/Cp1251.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void mismatch(const char* what, std::size_t at)
{
    std::fprintf(stderr, "Windows-1251: %s at unit %zu\n", what, at);
    std::abort();
}

bool isHigh(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLow(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<char16_t> units(size / 2);
    for (std::size_t index = 0; index < units.size(); ++index) {
        units[index] = static_cast<char16_t>(data[2 * index] | data[2 * index + 1] << 8);
    }
    const QStringView text(units.data(), static_cast<qsizetype>(units.size()));
    const QByteArray encoded = Cp1251::encode(text);

    std::string appended = "kept";
    Cp1251::append(appended, text);
    if (appended.compare(0, 4, "kept") != 0 ||
        appended.compare(4, std::string::npos, encoded.constData(),
                         static_cast<std::size_t>(encoded.size())) != 0) {
        mismatch("append() and encode() disagree", 0);
    }

    qsizetype out = 0;
    for (std::size_t index = 0; index < units.size(); ++index, ++out) {
        if (out >= encoded.size()) {
            mismatch("the output is too short", index);
        }
        const char16_t unit = units[index];
        const auto byte = static_cast<unsigned char>(encoded[out]);
        if (isHigh(unit) && index + 1 < units.size() && isLow(units[index + 1])) {
            ++index;
            if (byte != '?') {
                mismatch("a pair of surrogates is not one '?'", index);
            }
            continue;
        }
        if (unit < 0x80) {
            if (byte != unit) {
                mismatch("ASCII changes", index);
            }
            continue;
        }
        if (Cp1251::byteOf(unit) != static_cast<char>(byte)) {
            mismatch("byteOf() and encode() disagree", index);
        }
        if (byte >= 0x80) {
            if (Cp1251::kHighHalf[byte - 0x80] != unit) {
                mismatch("the byte does not map back to the character", index);
            }
            continue;
        }
        if (byte != '?') {
            mismatch("a character beyond ASCII becomes ASCII", index);
        }
        for (const char16_t held : Cp1251::kHighHalf) {
            if (held == unit) {
                mismatch("a character of the code page becomes '?'", index);
            }
        }
    }
    if (out != encoded.size()) {
        mismatch("the output is too long", units.size());
    }
    return 0;
}
