#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The tolerable negative error (TNE) of the average system for prepackages, from the nominal
// quantity Qn in whole grams. Percentages are taken of Qn and rounded up to the next tenth of
// a gram; the bands meet without a step, so an edge belongs to either. Below 5 g the system
// judges nothing.
namespace Tolerance {

inline constexpr qint64 kSmallestNominalGr = 5;

// TNE in tenths of a gram; none below kSmallestNominalGr.
std::optional<qint64> TneTenths(qint64 nominalGr);

// Tenths of a gram as text with one decimal and the locale's separator: 45 → "4,5".
QString TenthsText(qint64 tenths);

} // namespace Tolerance
