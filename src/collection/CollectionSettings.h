#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

class Connection;

// What the collector is to do, as the console's "Сбор данных" dialog sets it: on or off, how
// often, how far back it asks, and which units of the registry. Kept in the main database
// beside the registry, in tables of its own ("collectionSettings": one row;
// "collectionUnits": one row per unit code chosen, with the time it was chosen), so the
// registry's own columns stay as they are. The collector rereads it at every cycle.
struct CollectionSettings {
    bool enabled = true;
    int intervalMinutes = 10;
    int overlapSeconds = 300; // asked again before the newest registration held
    int firstDays = 31;       // how far back a unit seen for the first time is asked
    int staleMinutes = 60;    // a unit not collected for longer is shown in red
    QSet<QString> unitCodes;  // the registry's units chosen for collection, by code
    // When each was chosen (UTC), as loaded; save() keeps a unit's first time and gives a
    // newly chosen one the present. Unknown for rows written without it.
    QHash<QString, QDateTime> chosenAt;

    // The stored settings; the defaults (no unit chosen) when none are stored. False, with
    // the database's text, only when the tables cannot be read.
    static bool load(Connection& connection, CollectionSettings* settings, QString* error);
    bool save(Connection& connection, QString* error) const;
};
