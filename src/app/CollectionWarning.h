#pragma once

#include <QDateTime>
#include <QStringList>

class Connection;

// The console's start-up word on the collector: one line per chosen unit that it has not
// collected successfully for longer than the threshold ("Весы «…» не опрашивались 5 ч: …"),
// and one per unit chosen longer ago than that and never tried (no collector is running).
// Nothing when collection is off or no unit is chosen; nothing either when the settings or
// the state cannot be read (the "Сбор данных" window says why).
namespace CollectionWarning {

QStringList staleUnits(Connection& connection, const QString& dataFolder, const QDateTime& now);

} // namespace CollectionWarning
