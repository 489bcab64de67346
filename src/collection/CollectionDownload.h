#pragma once

#include "collection/CollectionState.h"
#include "collection/CollectionWindow.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

struct CollectionSettings;
class Progress;

// One chosen unit of the registry and what a cycle did with it.
struct UnitTurn {
    QString registryCode;
    QString name;
    QString connection;
    QString folder; // the cycle's own folder for this unit's document
    // Its state under the code it reported (the registry's when it was not reached).
    UnitState state;
    CollectionWindow window;
    QString failure; // why it was not collected, in a few words
    bool downloaded = false;
    // Its document read into the cycle's transaction: how many registrations it held and the
    // newest time among them within the window.
    bool read = false;
    qint64 received = 0;
    std::optional<qint64> newestReceived;
    // The answer could not be kept on this computer (a full disk): the cycle has failed.
    bool localFailure = false;
};

// Asks every unit side by side (the unit runner: at most 32 in flight, each with its
// deadlines) for its registrations of the window its state gives, each answer streamed into
// a document in the unit's own folder under `ownFolder`. A unit replaced at the same address
// reports a code of its own: it is asked as a new unit, and the old one's state stays.
void DownloadForCollection(std::vector<UnitTurn>& turns, const QHash<QString, UnitState>& states,
                           const CollectionSettings& settings, qint64 nowMs,
                           const QString& ownFolder, Progress& progress);
