#pragma once

#include <QDate>
#include <QString>

class TableList;

// The texts an export is named and headed with.
namespace ExportNaming {

// "<stem> с yyyy-mm-dd по yyyy-mm-dd": no folder, no extension.
QString ProposedName(const QString& stem, const QDate& start, const QDate& end);

// "<prefix><code> <chooser text>": the code of the first catalogue row (in the list's present
// order, whatever its filter) whose name is exactly the chooser's text; empty when none is.
QString ChooserLine(const QString& prefix, const TableList& catalogue, const QString& chooserText);

} // namespace ExportNaming
