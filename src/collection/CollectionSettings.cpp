/*
 * Keeps CollectionSettings in the main database. load resets to the defaults, takes the first
 * collectionSettings row by id, keeping the default for any NULL column, and then reads every
 * chosen unit code along with its time. save rewrites both tables inside one transaction. Codes
 * that were chosen before keep their stored chosenMs, and new codes get the present time. Any
 * failed step rolls back the whole save and returns the database's error text.
 */
#include "collection/CollectionSettings.h"

#include "storage/Connection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>

bool CollectionSettings::load(Connection& connection, CollectionSettings* settings, QString* error)
{
    *settings = CollectionSettings();
    // One query object is reused for both statements; each exec replaces the previous result set.
    QSqlQuery query(connection.database());
    if (!query.exec(QStringLiteral("SELECT enabled, intervalMinutes, overlapSeconds, firstDays, "
                                   "staleMinutes FROM collectionSettings ORDER BY id LIMIT 1"))) {
        *error = connection.describe(query.lastError());
        return false;
    }
    // When no row exists the defaults stay, but the chosen units are still read.
    if (query.next()) {
        // A value missing from the row keeps its default.
        const auto number = [&query](int column, int fallback) {
            // A NULL column keeps its default; any other value goes through QVariant::toInt.
            return query.value(column).isNull() ? fallback : query.value(column).toInt();
        };
        // A stored 0 turns collection off and any other number turns it on; NULL keeps the
        // default, which is on.
        settings->enabled = number(0, settings->enabled ? 1 : 0) != 0;
        settings->intervalMinutes = number(1, settings->intervalMinutes);
        settings->overlapSeconds = number(2, settings->overlapSeconds);
        settings->firstDays = number(3, settings->firstDays);
        settings->staleMinutes = number(4, settings->staleMinutes);
    }
    // If this read fails, the settings are reset again so the caller never gets a half-loaded
    // choice.
    if (!query.exec(QStringLiteral("SELECT scalesCode, chosenMs FROM collectionUnits"))) {
        *error = connection.describe(query.lastError());
        *settings = CollectionSettings();
        return false;
    }
    while (query.next()) {
        const QString code = query.value(0).toString();
        // Codes go into a set, so a code that appears twice counts once.
        settings->unitCodes.insert(code);
        // A NULL chosenMs leaves the code without an entry in chosenAt.
        if (!query.value(1).isNull()) {
            settings->chosenAt.insert(code, QDateTime::fromMSecsSinceEpoch(
                                                query.value(1).toLongLong(), QTimeZone::utc()));
        }
    }
    return true;
}

bool CollectionSettings::save(Connection& connection, QString* error) const
{
    QSqlDatabase db = connection.database();
    QSqlQuery query(db);
    // Each step below runs only while `ok` holds; the first failure skips the rest and ends in the
    // rollback.
    bool ok = db.transaction();
    // A unit chosen before keeps the time it was first chosen.
    QHash<QString, QVariant> chosen;
    // The old times are read before the rows are deleted, so that a unit chosen before keeps its
    // first time.
    ok = ok && query.exec(QStringLiteral("SELECT scalesCode, chosenMs FROM collectionUnits"));
    while (ok && query.next()) {
        // The raw value is kept, so a NULL time stays NULL when it is written back.
        chosen.insert(query.value(0).toString(), query.value(1));
    }
    // Taken once, so every unit newly chosen in this save gets the same time.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // Delete then insert, so the table keeps a single row whatever it held before.
    ok = ok && query.exec(QStringLiteral("DELETE FROM collectionSettings")) &&
         query.prepare(QStringLiteral(
             "INSERT INTO collectionSettings (enabled, intervalMinutes, overlapSeconds, "
             "firstDays, staleMinutes) VALUES (?, ?, ?, ?, ?)"));
    if (ok) {
        query.addBindValue(enabled ? 1 : 0);
        query.addBindValue(intervalMinutes);
        query.addBindValue(overlapSeconds);
        query.addBindValue(firstDays);
        query.addBindValue(staleMinutes);
        // The unit table is emptied and rebuilt, so codes no longer chosen lose their rows.
        ok = query.exec() && query.exec(QStringLiteral("DELETE FROM collectionUnits")) &&
             query.prepare(QStringLiteral(
                 "INSERT INTO collectionUnits (scalesCode, chosenMs) VALUES (?, ?)"));
    }
    // In a steady order, so the file reads the same for the same choice.
    QStringList codes(unitCodes.cbegin(), unitCodes.cend());
    std::sort(codes.begin(), codes.end());
    for (auto code = codes.cbegin(); ok && code != codes.cend(); ++code) {
        query.addBindValue(*code);
        // For example, if "B" was stored with 1000 and "C" is new, "B" is written with 1000 and
        // "C" with nowMs.
        query.addBindValue(chosen.contains(*code) ? chosen.value(*code) : QVariant(nowMs));
        ok = query.exec();
    }
    if (ok && db.commit()) {
        return true;
    }
    *error = connection.describe(query.lastError().isValid() ? query.lastError() : db.lastError());
    // Undoes every delete and insert, leaving the previous choice in place.
    db.rollback();
    return false;
}
