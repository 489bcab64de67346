/*
 * Builds the start-up warnings on collection. It returns nothing when the settings or the state
 * cannot be loaded, when collection is off, or when no unit is chosen. Otherwise it adds a stale
 * line for each chosen unit that has a state row, then an unasked line for each chosen registry
 * unit that has no state row at all.
 */
#include "app/CollectionWarning.h"

#include "collection/CollectionSettings.h"
#include "collection/CollectionState.h"
#include "storage/Connection.h"

#include <QSqlQuery>
#include <QVariant>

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
    QSet<QString> tried;
    for (const UnitState& state : std::as_const(states)) {
        // Every state row counts as tried, chosen or not, before the choice is checked.
        tried.insert(state.scalesCode);
        // A unit taken off the choice keeps its row, but is no longer the collector's to ask.
        if (!settings.unitCodes.contains(state.scalesCode)) {
            continue;
        }
        const QString line = CollectionState::StaleText(state, now, settings.staleMinutes);
        if (!line.isEmpty()) {
            lines << line;
        }
    }
    // Chosen long ago and never tried: no collector is running on this folder.
    QSqlQuery registry(connection.database());
    // The exec result is not checked: a failed query yields no rows and so no unasked lines.
    registry.exec(QStringLiteral("SELECT scalesCode, name FROM scales ORDER BY id"));
    while (registry.next()) {
        const QString code = registry.value(0).toString();
        if (settings.unitCodes.contains(code) && !tried.contains(code)) {
            const QString name = registry.value(1).toString();
            // An unnamed unit is called by its code; a code missing from chosenAt passes a
            // default-constructed value; UnaskedText decides whether a line results.
            const QString line = CollectionState::UnaskedText(name.isEmpty() ? code : name,
                                                              settings.chosenAt.value(code), now,
                                                              settings.staleMinutes);
            if (!line.isEmpty()) {
                lines << line;
            }
        }
    }
    return lines;
}

} // namespace CollectionWarning
