/*
 * Builds the display texts for an export: the proposed file name with its date range, and the
 * heading line that pairs a catalogue code with the chooser's text.
 */
#include "export/ExportNaming.h"

#include "storage/TableList.h"

namespace ExportNaming {

QString ProposedName(const QString& stem, const QDate& start, const QDate& end)
{
    return stem + QStringLiteral(" с ") + start.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(" по ") + end.toString(QStringLiteral("yyyy-MM-dd"));
}

QString ChooserLine(const QString& prefix, const TableList& catalogue, const QString& chooserText)
{
    QString code;
    // Each row holds the code at index 1 and the name at index 2. When no name matches, the code
    // stays empty and the line reads "<prefix> <chooser text>".
    for (const QVariantList& row : catalogue.allRows({QStringLiteral("code"), QStringLiteral("name")})) {
        if (row.value(2).toString() == chooserText) {
            code = row.value(1).toString();
            break;
        }
    }
    return prefix + code + QLatin1Char(' ') + chooserText;
}

} // namespace ExportNaming
