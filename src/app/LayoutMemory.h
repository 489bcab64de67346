#pragma once

#include <QByteArray>

class QSplitter;
class QWidget;

// What the user made of the window's inside: the panes of every named splitter and the
// columns of every named grid under the window, kept in the user's settings by object name
// ("layout/<name>/splitter", "layout/<name>/columns") from one start to the next.
namespace LayoutMemory {

// Gives the splitters and grids what was remembered; a remembered state that does not fit
// (garbage, another number of panes or columns, another orientation) is passed over and the
// widget keeps its own layout.
void restore(QWidget& window);
// Remembers them; a grid whose columns the user never touched keeps sharing its width.
void save(const QWidget& window);

// Puts a splitter's saved state on the splitter only when it fits: false otherwise.
bool restoreSplitter(QSplitter& splitter, const QByteArray& state);

} // namespace LayoutMemory
