#pragma once

#include <QByteArray>
#include <QStringView>

#include <array>
#include <string>

// Windows-1251, the code page of the exported documents: one byte per character, ASCII as it
// is and 128 further characters (mostly Cyrillic) at 0x80-0xFF.
namespace Cp1251 {

// The character of each byte 0x80-0xFF; 0 for the one unassigned byte (0x98).
extern const std::array<char16_t, 128> kHighHalf;

// The byte of one character, or '?' when the code page has none for it.
char byteOf(char16_t character);

// Appends the text in Windows-1251. A character the code page cannot hold becomes one '?',
// a pair of surrogates (a character beyond U+FFFF) included.
void append(std::string& out, QStringView text);

QByteArray encode(QStringView text);

} // namespace Cp1251
