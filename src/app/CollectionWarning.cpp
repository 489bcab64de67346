#include "app/CollectionWarning.h"

#include "collection/CollectionSettings.h"
#include "collection/CollectionState.h"

namespace CollectionWarning {

QStringList staleUnits(Connection& connection, const QString& dataFolder, const QDateTime& now)
{
    CollectionSettings settings;
    QString error;
    if (!CollectionSettings::load(connection, &settings, &error) || !settings.enabled ||
        settings.unitCodes.isEmpty()) {
        return {};
    }
    QList<UnitState> states;
    if (!CollectionState::Load(dataFolder, &states, &error)) {
        return {};
    }
    QStringList lines;
    for (const UnitState& state : std::as_const(states)) {
        // A unit taken off the choice keeps its row, but is no longer the collector's to ask.
        if (!settings.unitCodes.contains(state.scalesCode)) {
            continue;
        }
        const QString line = CollectionState::StaleText(state, now, settings.staleMinutes);
        if (!line.isEmpty()) {
            lines << line;
        }
    }
    return lines;
}

} // namespace CollectionWarning
