#pragma once

#include "storage/Outcome.h"

#include <QString>
#include <QStringList>

class Progress;

// One cycle of the collector, without any window: reads the choice (CollectionSettings) and
// the registry from the data folder's main database, asks every chosen unit side by side (at
// most 32 in flight, each with its deadline) for its registrations from the newest one held
// for it minus the overlap (or `firstDays` back for a unit seen for the first time) up to
// now, stores them in the archive only (the file, or the rows waiting for the server, then
// sent), passing over those it holds, in one transaction for the cycle, and then writes
// every unit's state (CollectionState). The console's reportTable and report tables are never
// touched. A stop (Progress::Cancelled) before the commit rolls the cycle back whole, states
// included.
class CollectionCycle {
public:
    struct Report : Outcome {
        int asked = 0;         // units asked
        int answered = 0;      // units that answered with a readable document
        qint64 added = 0;      // registrations new to the archive
        qint64 duplicates = 0; // registrations received that the archive held already
        qint64 waiting = 0;    // rows waiting for the server after the cycle
        qint64 bytes = 0;      // bytes of the answers received
        qint64 elapsedMs = 0;
        QStringList failures; // "«Линия 2»: нет ответа за 4 с", one per unit that failed
        // One line for the log: units asked and answered, new and duplicate registrations,
        // rows waiting for the server, time taken; the units that failed with their reasons.
        QString line() const;
    };

    // `readyDays`: the cycle ends by building the archive's summaries of a few recent days a
    // report has not asked for yet (DaySummary), so that a month's first report finds them.
    CollectionCycle(const QString& dataFolder, Progress& progress, bool readyDays = false);
    Report run();

private:
    QString m_dataFolder;
    Progress& m_progress;
    bool m_readyDays;
};
