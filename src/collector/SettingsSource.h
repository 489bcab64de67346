#pragma once

#include "storage/Connection.h"

#include <QString>

struct CollectionSettings;

// The console's choice of units and schedule, read from the data folder's main database at
// every cycle. The database is opened for reading only, once it exists, and stays open: the
// console owns it (its start-up compaction, its schema), the collector only looks.
class SettingsSource {
public:
    explicit SettingsSource(const QString& dataFolder);

    // The stored settings; the defaults (no unit chosen) while the console has not made the
    // database yet. False, with the reason in the user's words, when it cannot be read.
    bool read(CollectionSettings* settings, QString* error);

private:
    QString m_folder;
    Connection m_connection;
};
