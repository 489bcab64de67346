/*
 * Reads and writes the per-unit collection state in the archive file through the SQLite C API, and
 * turns a state into the console's warning texts. Load opens the file read-only and gives an empty
 * list when the file or the table does not exist. Save opens the file read-write, so the file must
 * already exist; it creates the table when missing and upserts every unit's row in one IMMEDIATE
 * transaction. The receivedToday count is stored with today's local date, and Load gives 0 for it
 * once that date has passed. StaleText and UnaskedText measure whole minutes and format them with
 * durationText.
 */
#include "collection/CollectionState.h"

#include "archive/ArchiveFile.h"
#include "archive/ArchiveHandle.h"
#include "storage/SqliteStatement.h"

#include <QDate>
#include <QFile>
#include <QTimeZone>

namespace {

// The text is built from its byte length, so nothing depends on a terminating zero.
QString text(sqlite3_stmt* statement, int column)
{
    const std::string_view bytes = ColumnText(statement, column);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A NULL column gives an invalid time, which UnitState uses to mean "never".
QDateTime utcTime(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return QDateTime();
    }
    return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, column),
                                          QTimeZone::utc());
}

// The inverse of utcTime: an invalid time is stored as NULL.
void bindTime(sqlite3_stmt* statement, int index, const QDateTime& time)
{
    if (time.isValid()) {
        sqlite3_bind_int64(statement, index, time.toMSecsSinceEpoch());
    } else {
        sqlite3_bind_null(statement, index);
    }
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `bytes` is destroyed when
// this function returns.
void bindText(sqlite3_stmt* statement, int index, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    sqlite3_bind_text(statement, index, bytes.constData(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
}

// The local date in ISO form (yyyy-MM-dd), the same text stored in and compared against todayDate.
QString todayText()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

QString fileError(const QString& path, const QString& systemText)
{
    return QStringLiteral("Не удалось записать состояние сбора в файл архива %1: проверьте, что "
                          "файл доступен для записи и на диске есть место.\r\n%2")
        .arg(path, systemText);
}

// "5 ч" from an hour on, "40 мин" below it.
QString durationText(qint64 minutes)
{
    // Whole hours, rounded down: 300 gives "5 ч", 125 gives "2 ч" and 40 gives "40 мин".
    return minutes >= 60 ? QString::number(minutes / 60) + QStringLiteral(" ч")
                         : QString::number(minutes) + QStringLiteral(" мин");
}

} // namespace

bool CollectionState::Load(const QString& dataFolder, QList<UnitState>* states, QString* error)
{
    // Cleared first, so every failure path returns an empty list.
    states->clear();
    const QString path = ArchiveFile::path(dataFolder);
    // No archive yet means nothing has been collected, which is not an error.
    if (!QFile::exists(path)) {
        return true;
    }
    // Opened read-only, so loading never creates or changes the file.
    const ArchiveHandle file(path, SQLITE_OPEN_READONLY);
    if (!file.opened()) {
        *error =
            QStringLiteral("Не удалось открыть файл архива %1.\r\n%2").arg(path, file.errorText());
        return false;
    }
    SqliteStatement exists(file.get(), "SELECT 1 FROM sqlite_master WHERE type='table' AND "
                                       "name='collectionState'");
    if (!exists) {
        *error = QStringLiteral("Не удалось прочитать файл архива %1.\r\n%2")
                     .arg(path, file.errorText());
        return false;
    }
    // SQLITE_DONE means no table row in sqlite_master, so the table does not exist and the list is
    // empty.
    const int found = sqlite3_step(exists.get());
    if (found == SQLITE_DONE) {
        return true;
    }
    SqliteStatement select(file.get(),
                           "SELECT scalesCode, name, connection, lastAttemptMs, lastSuccessMs, "
                           "receivedLastCycle, receivedToday, todayDate, lastError, waiting, "
                           "newestMs FROM collectionState ORDER BY scalesCode");
    // If the table check stepped to an error, or the select could not be prepared, `step` starts
    // as SQLITE_ERROR, the loop is skipped and the read fails.
    int step = found == SQLITE_ROW && select ? sqlite3_step(select.get()) : SQLITE_ERROR;
    const QString today = todayText();
    for (; step == SQLITE_ROW; step = sqlite3_step(select.get())) {
        sqlite3_stmt* row = select.get();
        UnitState state;
        state.scalesCode = text(row, 0);
        state.name = text(row, 1);
        state.connection = text(row, 2);
        state.lastAttempt = utcTime(row, 3);
        state.lastSuccess = utcTime(row, 4);
        state.receivedLastCycle = sqlite3_column_int64(row, 5);
        // A row written on an earlier date gives 0, because its count belongs to a day that has
        // ended.
        state.receivedToday = text(row, 7) == today ? sqlite3_column_int64(row, 6) : 0;
        state.lastError = text(row, 8);
        state.waiting = sqlite3_column_int64(row, 9);
        // NULL newestMs means no registration is held; newestMs then reads as 0, and hasNewest is
        // what callers check.
        state.hasNewest = sqlite3_column_type(row, 10) != SQLITE_NULL;
        state.newestMs = sqlite3_column_int64(row, 10);
        states->append(state);
    }
    // A read that stops partway drops the rows read so far rather than returning some of the
    // units.
    if (step != SQLITE_DONE) {
        *error = QStringLiteral("Не удалось прочитать состояние сбора из файла архива %1.\r\n%2")
                     .arg(path, file.errorText());
        states->clear();
        return false;
    }
    return true;
}

bool CollectionState::Save(const QString& dataFolder, const QList<UnitState>& states,
                           QString* error)
{
    const QString path = ArchiveFile::path(dataFolder);
    // The archive file is made by ArchiveFile::Ensure, never here.
    const ArchiveHandle file(path, SQLITE_OPEN_READWRITE);
    // Rolls back whatever this save wrote; if no transaction is open yet, the ROLLBACK's own
    // result is ignored.
    const auto failed = [&] {
        *error = fileError(path, file.errorText());
        sqlite3_exec(file.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    if (!file.opened()) {
        *error = fileError(path, file.errorText());
        return false;
    }
    // One transaction for every unit: one flush of the disk a cycle, and a state that is
    // either the cycle's or the one before.
    if (sqlite3_exec(file.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(file.get(), kCreateStatement, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return failed();
    }
    // Replaces by the primary key scalesCode: one row per code, and rows for codes not in `states`
    // stay as they were.
    SqliteStatement upsert(file.get(),
                           "INSERT OR REPLACE INTO collectionState (scalesCode, name, connection, "
                           "lastAttemptMs, lastSuccessMs, receivedLastCycle, receivedToday, "
                           "todayDate, lastError, waiting, newestMs) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!upsert) {
        return failed();
    }
    sqlite3_stmt* row = upsert.get();
    const QString today = todayText();
    for (const UnitState& state : states) {
        bindText(row, 1, state.scalesCode);
        bindText(row, 2, state.name);
        bindText(row, 3, state.connection);
        bindTime(row, 4, state.lastAttempt);
        bindTime(row, 5, state.lastSuccess);
        sqlite3_bind_int64(row, 6, state.receivedLastCycle);
        sqlite3_bind_int64(row, 7, state.receivedToday);
        // Always today's date, so the caller's receivedToday must already be the count for today.
        bindText(row, 8, today);
        bindText(row, 9, state.lastError);
        sqlite3_bind_int64(row, 10, state.waiting);
        if (state.hasNewest) {
            sqlite3_bind_int64(row, 11, state.newestMs);
        } else {
            sqlite3_bind_null(row, 11);
        }
        const int stepped = sqlite3_step(row);
        // Reset before the check, so the statement can be stepped again; every parameter is bound
        // again on each pass.
        sqlite3_reset(row);
        if (stepped != SQLITE_DONE) {
            return failed();
        }
    }
    // A failed commit rolls back, leaving the state of the cycle before.
    if (sqlite3_exec(file.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return failed();
    }
    return true;
}

QString CollectionState::StaleText(const UnitState& state, const QDateTime& now, int staleMinutes)
{
    // Falls back to the code when the unit has no name.
    const QString unit =
        QStringLiteral("Весы «%1»").arg(state.name.isEmpty() ? state.scalesCode : state.name);
    const QString reason =
        state.lastError.isEmpty() ? QString() : QStringLiteral(": ") + state.lastError;
    // A unit that was never tried gives no text here; UnaskedText covers the case where the
    // collector has not run.
    if (!state.lastSuccess.isValid()) {
        // Only a unit that has been tried and failed is known to be missed.
        return state.lastAttempt.isValid()
                   ? unit + QStringLiteral(" ни разу не опрашивались") + reason
                   : QString();
    }
    // Whole minutes, rounded down: a success 61 min 59 s ago with staleMinutes 60 gives 61, shown
    // as "1 ч". If the computer clock is set back, minutes turn negative and the unit is not
    // stale.
    const qint64 minutes = state.lastSuccess.secsTo(now) / 60;
    if (minutes <= staleMinutes) {
        return QString();
    }
    return unit + QStringLiteral(" не опрашивались ") + durationText(minutes) + reason;
}

QString CollectionState::UnaskedText(const QString& name, const QDateTime& chosenAt,
                                     const QDateTime& now, int staleMinutes)
{
    // An invalid chosenAt counts as 0 minutes, so a unit with no recorded time is never reported.
    const qint64 minutes = chosenAt.isValid() ? chosenAt.secsTo(now) / 60 : 0;
    if (minutes <= staleMinutes) {
        return QString();
    }
    return QStringLiteral("Весы «%1» выбраны для сбора %2 назад, но сборщик их ни разу не "
                          "опрашивал: проверьте, что он запущен (systemctl --user status "
                          "kvarnel-collector)")
        .arg(name, durationText(minutes));
}
