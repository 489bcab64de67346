#pragma once

#include <QString>

// Texts as the grids show them. A unit may send a name of millions of characters; laying
// that out on every repaint would stall the window, so a cell shows the beginning only. The
// stored text stays whole.
namespace GridText {

inline constexpr int kShownCharacters = 300;

// At most kShownCharacters characters; a longer text is cut there and ends with "…".
QString shown(const QString& text);

} // namespace GridText
