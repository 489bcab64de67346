#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

struct UnitState;

// `kvarnel-collector --status`: what the collector did with each unit, one line per unit,
// as a supervisor reads it in a terminal or in a support request.
namespace CollectorStatus {

// The lines for these states at `now`; a note when there are none.
QString text(const QList<UnitState>& states, const QDateTime& now, int staleMinutes);

// Prints the data folder's states on the standard output and gives the exit status: 0, or 1
// with the reason on the standard error when the archive or the settings cannot be read.
int print(const QString& dataFolder);

} // namespace CollectorStatus
