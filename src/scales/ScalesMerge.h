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

inline const QString kNewScalesName = QStringLiteral("Новые весы");

} // namespace ScalesMerge
