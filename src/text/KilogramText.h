#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

// Weights in grams as kilogram texts: the whole kilograms (truncated toward zero), the
// decimal separator, then the remaining grams as exactly three digits; a negative weight
// gets one leading minus ("-0,005" for -5 g with a comma).
QString KilogramText(qint64 grams);

namespace KilogramTexts {

// Enough for a minus, the kilograms of any 64-bit weight, the longest separator and the grams.
inline constexpr std::size_t kMaxSeparatorBytes = 16;
inline constexpr std::size_t kBufferSize = 1 + 20 + kMaxSeparatorBytes + 3;

// The same text as KilogramText, written as UTF-8 into `buffer` (kBufferSize bytes) with the
// given separator (at most kMaxSeparatorBytes, longer ones are cut); returns the length.
// For bulk work where a QString per value would cost more than the value itself.
std::size_t Format(qint64 grams, std::string_view separator, char* buffer);

} // namespace KilogramTexts
