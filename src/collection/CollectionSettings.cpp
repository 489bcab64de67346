#include "collection/CollectionSettings.h"

#include "storage/Connection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>

bool CollectionSettings::load(Connection& connection, CollectionSettings* settings, QString* error)
{
    *settings = CollectionSettings();
    QSqlQuery query(connection.database());
    if (!query.exec(QStringLiteral("SELECT enabled, intervalMinutes, overlapSeconds, firstDays, "
                                   "staleMinutes FROM collectionSettings ORDER BY id LIMIT 1"))) {
        *error = connection.describe(query.lastError());
        return false;
    }
    if (query.next()) {
        // A value missing from the row keeps its default.
        const auto number = [&query](int column, int fallback) {
            return query.value(column).isNull() ? fallback : query.value(column).toInt();
        };
        settings->enabled = number(0, settings->enabled ? 1 : 0) != 0;
        settings->intervalMinutes = number(1, settings->intervalMinutes);
        settings->overlapSeconds = number(2, settings->overlapSeconds);
        settings->firstDays = number(3, settings->firstDays);
        settings->staleMinutes = number(4, settings->staleMinutes);
    }
    if (!query.exec(QStringLiteral("SELECT scalesCode FROM collectionUnits"))) {
        *error = connection.describe(query.lastError());
        *settings = CollectionSettings();
        return false;
    }
    while (query.next()) {
        settings->unitCodes.insert(query.value(0).toString());
    }
    return true;
}

bool CollectionSettings::save(Connection& connection, QString* error) const
{
    QSqlDatabase db = connection.database();
    QSqlQuery query(db);
    bool ok = db.transaction() && query.exec(QStringLiteral("DELETE FROM collectionSettings")) &&
              query.prepare(QStringLiteral(
                  "INSERT INTO collectionSettings (enabled, intervalMinutes, overlapSeconds, "
                  "firstDays, staleMinutes) VALUES (?, ?, ?, ?, ?)"));
    if (ok) {
        query.addBindValue(enabled ? 1 : 0);
        query.addBindValue(intervalMinutes);
        query.addBindValue(overlapSeconds);
        query.addBindValue(firstDays);
        query.addBindValue(staleMinutes);
        ok = query.exec() && query.exec(QStringLiteral("DELETE FROM collectionUnits")) &&
             query.prepare(QStringLiteral("INSERT INTO collectionUnits (scalesCode) VALUES (?)"));
    }
    // In a steady order, so the file reads the same for the same choice.
    QStringList codes(unitCodes.cbegin(), unitCodes.cend());
    std::sort(codes.begin(), codes.end());
    for (auto code = codes.cbegin(); ok && code != codes.cend(); ++code) {
        query.addBindValue(*code);
        ok = query.exec();
    }
    if (ok && db.commit()) {
        return true;
    }
    *error = connection.describe(query.lastError().isValid() ? query.lastError() : db.lastError());
    db.rollback();
    return false;
}
