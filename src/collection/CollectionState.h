#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// What the collector did with each unit, kept in the archive file's table "collectionState"
// (one row per unit code; a unit replaced at the same address has a new code and a row of
// its own, the old one's row stays). Written by the collector at the end of every cycle, read
// by the console's "Сбор данных" dialog, its start-up check and `kvarnel-collector --status`.
struct UnitState {
    QString scalesCode;
    QString name;          // the registry's name at the last attempt
    QString connection;    // "address:port" at the last attempt
    QDateTime lastAttempt; // UTC; invalid when never
    QDateTime lastSuccess; // UTC; invalid when never
    // Registrations new to the archive in the last cycle; with the server's archive, those put
    // on its waiting list (the file cannot tell which the server holds already).
    qint64 receivedLastCycle = 0;
    qint64 receivedToday = 0; // the same since midnight (local time of the computer)
    QString lastError;        // in the user's words; empty after a success
    qint64 waiting = 0;       // this unit's rows waiting for the server
    // The unit's wall-clock time of the newest registration held, as the archive keys it
    // (milliseconds of the wall-clock time read as UTC); the next request starts there
    // minus the overlap. Never later than the end of the window last asked.
    qint64 newestMs = 0;
    bool hasNewest = false;
};

namespace CollectionState {

// The statement that makes the table (the collector makes it when missing).
inline constexpr const char* kCreateStatement =
    "CREATE TABLE IF NOT EXISTS collectionState (scalesCode TEXT PRIMARY KEY, name TEXT, "
    "connection TEXT, lastAttemptMs INTEGER, lastSuccessMs INTEGER, receivedLastCycle INTEGER "
    "NOT NULL DEFAULT 0, receivedToday INTEGER NOT NULL DEFAULT 0, todayDate TEXT, lastError "
    "TEXT, waiting INTEGER NOT NULL DEFAULT 0, newestMs INTEGER)";

// Every unit's state from the data folder's archive file, by unit code. An archive file
// without the table (or no archive file yet) gives an empty list; false with the reason
// only when the file cannot be read.
bool Load(const QString& dataFolder, QList<UnitState>* states, QString* error);

// A unit not collected successfully for longer than `staleMinutes` at `now`:
// "Весы «Линия 2» не опрашивались 5 ч: нет ответа за 4 с"; empty when it is not stale.
QString StaleText(const UnitState& state, const QDateTime& now, int staleMinutes);

// A unit chosen at `chosenAt` that the collector has never tried, once that is longer ago than
// `staleMinutes`: the collector is not running. Empty otherwise.
QString UnaskedText(const QString& name, const QDateTime& chosenAt, const QDateTime& now,
                    int staleMinutes);

// Writes the units' rows in one transaction (the table made when missing), counting
// `receivedToday` for today's local date: Load gives 0 for it once the date has passed.
bool Save(const QString& dataFolder, const QList<UnitState>& states, QString* error);

} // namespace CollectionState
