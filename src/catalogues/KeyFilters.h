#pragma once

#include <QChar>
#include <QString>

// The typing rules of the catalogue edits. Each takes the edit's text before the typed
// character is applied and tells whether the character passes; backspace always passes.
// They bound typing only: pasted text is not filtered.
namespace KeyFilters {

inline constexpr QChar kBackspace = QChar(8);

// Any character, until the text holds `limit` characters.
bool limitedLength(const QString& text, QChar typed, int limit);

// Goods weights: digits only, at most 10 unless part of the text is selected.
bool weightDigit(const QString& text, bool hasSelection, QChar typed);

// Operator code: digits only, none once the text reads as 2147483647 or more (or negative).
bool operatorCodeDigit(const QString& text, QChar typed);

// PIN: digits only, at most 10 (a selection does not help).
bool pinDigit(const QString& text, QChar typed);

inline constexpr int kGoodsCodeLength = 16;
inline constexpr int kGoodsNameLength = 32;
inline constexpr int kSearchLength = 32;
inline constexpr int kOperatorNameLength = 64;

} // namespace KeyFilters
