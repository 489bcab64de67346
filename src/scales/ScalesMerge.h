#pragma once

#include <QString>
#include <QStringList>

class ScalesList;

// Writes what a network search found into the registry: every unit is first marked
// "Не в сети"; then the answers with a code mark their unit "В сети" with that code (a new
// connection becomes a row "Новые весы", ticked for upload); then the answers without a code
// ("0" or empty) do the same with the code "-". All of it in one transaction.
namespace ScalesMerge {

bool MergeFound(ScalesList& scales, const QStringList& foundScales, const QStringList& foundIds,
                QString* error);

// Adds a unit typed in by hand as the search adds one it found: ticked for upload, "<Все>"
// goods, the code as the status check reported it ("0" or empty stored as "-"); `online` false
// when it did not answer (the code then stays empty). A connection already in the registry is
// refused, naming its row. Returns the new row, or -1 with the reason.
int AddUnit(ScalesList& scales, const QString& name, const QString& connection, bool online,
            const QString& code, QString* error);

inline const QString kNewScalesName = QStringLiteral("Новые весы");

} // namespace ScalesMerge
