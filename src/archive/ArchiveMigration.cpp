#include "archive/ArchiveMigration.h"

#include "archive/ArchiveFile.h"
#include "archive/ArchiveTime.h"
#include "archive/ServerSession.h"
#include "archive/VersionOneZone.h"
#include "storage/DatabaseErrors.h"
#include "storage/Log.h"
#include "storage/SqliteStatement.h"

#include <QDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace {

constexpr int kFrom = 1;
constexpr int kTo = 2;
// A row's new key and the text it keeps: a kept text is read again; the rule that keeps a text
// only where the key does not give it back is applied anew.
struct Converter {
    VersionOneZone zone;
    ArchiveTime time;

    qint64 key(qint64 oldMs, const std::string_view* rawDate)
    {
        return rawDate != nullptr ? ArchiveTime::read(*rawDate) : zone.wallClock(oldMs);
    }
    bool keeps(qint64 key, const std::string_view* rawDate)
    {
        return rawDate != nullptr && !time.givesBack(*rawDate, key);
    }
};

// ---- The file ----

bool textArgument(sqlite3_value* value, std::string_view* text)
{
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    *text = {bytes != nullptr ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(value))};
    return true;
}

// archiveKey(old ms, rawDate): the new key.
void keyFunction(sqlite3_context* context, int, sqlite3_value** arguments)
{
    auto* converter = static_cast<Converter*>(sqlite3_user_data(context));
    std::string_view rawDate;
    const bool kept = textArgument(arguments[1], &rawDate);
    sqlite3_result_int64(
        context, converter->key(sqlite3_value_int64(arguments[0]), kept ? &rawDate : nullptr));
}

// archiveKeptDate(new key, rawDate): the text to keep, or NULL.
void keptDateFunction(sqlite3_context* context, int, sqlite3_value** arguments)
{
    auto* converter = static_cast<Converter*>(sqlite3_user_data(context));
    std::string_view rawDate;
    if (textArgument(arguments[1], &rawDate) &&
        converter->keeps(sqlite3_value_int64(arguments[0]), &rawDate)) {
        sqlite3_result_value(context, arguments[1]);
    } else {
        sqlite3_result_null(context);
    }
}

// The two functions, on this connection for as long as the conversion runs.
class FileFunctions {
public:
    FileFunctions(sqlite3* db, Converter* converter) : m_db(db)
    {
        m_ok = sqlite3_create_function(db, "archiveKey", 2, SQLITE_UTF8, converter, keyFunction,
                                       nullptr, nullptr) == SQLITE_OK &&
               sqlite3_create_function(db, "archiveKeptDate", 2, SQLITE_UTF8, converter,
                                       keptDateFunction, nullptr, nullptr) == SQLITE_OK;
    }
    ~FileFunctions()
    {
        sqlite3_create_function(m_db, "archiveKey", 2, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                nullptr);
        sqlite3_create_function(m_db, "archiveKeptDate", 2, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                nullptr);
    }
    FileFunctions(const FileFunctions&) = delete;
    FileFunctions& operator=(const FileFunctions&) = delete;
    bool ok() const { return m_ok; }

private:
    sqlite3* m_db;
    bool m_ok = false;
};

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

QString convertedNote(const QString& where, qint64 before, qint64 after)
{
    return QStringLiteral("%1 переведен на версию %2: время регистраций хранится так, как его "
                          "записали весы, без пересчета по часовому поясу компьютера. Было "
                          "записей: %3, стало: %4 (совпавшие сохранены один раз).")
        .arg(where)
        .arg(kTo)
        .arg(before)
        .arg(after);
}

// ---- The server ----

using Result = PgResult;

Result run(PGconn* pg, const char* sql)
{
    return Result(PQexec(pg, sql), &PQclear);
}

// A text as a field of COPY's text format.
void appendCopyText(std::string& line, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c;
        }
    }
}

bool copy(PGconn* pg, const char* sql, const std::string& rows)
{
    bool copied = PQresultStatus(run(pg, sql).get()) == PGRES_COPY_IN;
    copied = copied &&
             (rows.empty() || PQputCopyData(pg, rows.data(), static_cast<int>(rows.size())) == 1);
    copied =
        copied && PQputCopyEnd(pg, nullptr) == 1 && Succeeded(Result(PQgetResult(pg), &PQclear));
    while (PGresult* rest = PQgetResult(pg)) {
        PQclear(rest);
    }
    return copied;
}

// The day index the server gives a key, as VersionOneZone counts days.
constexpr const char* kDayOfKey = "floor(r.ms / 86400000.0)::bigint";

// The archive's version on the server; -1 when it cannot be read.
int serverVersion(PGconn* pg, const char* sql)
{
    const Result version = run(pg, sql);
    if (!Succeeded(version) || PQgetisnull(version.get(), 0, 0) != 0) {
        return -1;
    }
    return QByteArray(PQgetvalue(version.get(), 0, 0)).toInt();
}

} // namespace

namespace ArchiveMigration {

int upgradeFile(sqlite3* db, const QString& path, QString* error)
{
    if (!exec(db, "BEGIN IMMEDIATE")) {
        *error = DatabaseErrors::describe(db, path);
        return -1;
    }
    // Read again under the write lock: another console may have converted it meanwhile.
    const qint64 version = SingleInteger(db, "SELECT max(version) FROM archiveVersion");
    if (version != kFrom) {
        exec(db, "COMMIT");
        return static_cast<int>(version);
    }
    Converter converter;
    const FileFunctions functions(db, &converter);
    const qint64 before = SingleInteger(db, "SELECT count(*) FROM registrations");
    // The key is the primary key of a table without row ids: rows move to a new table, and
    // rows that come to the same key are kept once.
    const std::string insert =
        std::string("INSERT OR IGNORE INTO registrations (") + ArchiveFile::kColumns +
        ") SELECT newMs, scalesCode, regId, number, archiveKeptDate(newMs, rawDate), "
        "operatorCode, operatorName, packCode, packName, weightGr, minGr, maxGr, tareGr FROM "
        "(SELECT archiveKey(ms, rawDate) AS newMs, * FROM registrationsVersion1)";
    const bool ok =
        functions.ok() && before >= 0 &&
        exec(db, "ALTER TABLE registrations RENAME TO registrationsVersion1") &&
        exec(db, ArchiveFile::kCreateStatements[1]) && exec(db, insert.c_str()) &&
        exec(db, "DROP TABLE registrationsVersion1") &&
        exec(db, "UPDATE outbox SET ms = archiveKey(ms, rawDate), rawDate = "
                 "archiveKeptDate(archiveKey(ms, rawDate), rawDate)") &&
        exec(db, "UPDATE archiveVersion SET version = 2, registrations = (SELECT count(*) FROM "
                 "registrations)");
    const qint64 after = ok ? SingleInteger(db, "SELECT registrations FROM archiveVersion") : -1;
    if (!ok || after < 0 || !exec(db, "COMMIT")) {
        *error = QStringLiteral("Архив %1 не удалось перевести на версию %2. ")
                     .arg(QDir::toNativeSeparators(path))
                     .arg(kTo) +
                 DatabaseErrors::describe(db, path);
        exec(db, "ROLLBACK");
        return -1;
    }
    WriteLog(convertedNote(QStringLiteral("Архив %1").arg(QDir::toNativeSeparators(path)), before,
                           after));
    return kTo;
}

int upgradeServer(pg_conn* pg, const QString& serverName, QString* note)
{
    // Read unlocked first: locking the row takes a right to change it, which a user of an
    // archive already converted needs not have.
    const int seen = serverVersion(pg, "SELECT max(version) FROM archiveVersion");
    if (seen != kFrom) {
        return seen;
    }
    // The version row locked: a console that opens the archive meanwhile waits for the result.
    const int found = serverVersion(pg, "SELECT max(version) FROM (SELECT version FROM "
                                        "archiveVersion FOR UPDATE) AS locked");
    if (found != kFrom) {
        return found;
    }
    // Converting a large archive takes longer than any statement of a send may: this
    // transaction only waits as long as it needs.
    if (!Succeeded(run(pg, "SET LOCAL statement_timeout = 0"))) {
        return -1;
    }
    Converter converter;
    // The offsets of the days the rows without a kept text lie in...
    const Result days = run(pg, "SELECT DISTINCT floor(ms / 86400000.0)::bigint FROM "
                                "registrations WHERE rawDate IS NULL AND ms <> "
                                "-9223372036854775808");
    if (!Succeeded(days)) {
        return -1;
    }
    std::string dayRows;
    for (int row = 0; row < PQntuples(days.get()); ++row) {
        const qint64 day = QByteArray(PQgetvalue(days.get(), row, 0)).toLongLong();
        const VersionOneZone::DayOffsets offsets = converter.zone.day(day);
        dayRows += std::to_string(day) + '\t' + std::to_string(offsets.changeAt) + '\t' +
                   std::to_string(offsets.before) + '\t' + std::to_string(offsets.after) + '\n';
    }
    // ...and the keys of the kept texts, read here as the import reads them.
    const Result texts =
        run(pg, "SELECT DISTINCT rawDate FROM registrations WHERE rawDate IS NOT NULL");
    if (!Succeeded(texts)) {
        return -1;
    }
    std::string textRows;
    for (int row = 0; row < PQntuples(texts.get()); ++row) {
        const std::string_view text(PQgetvalue(texts.get(), row, 0),
                                    static_cast<std::size_t>(PQgetlength(texts.get(), row, 0)));
        const qint64 key = converter.key(0, &text);
        appendCopyText(textRows, text);
        textRows += '\t' + std::to_string(key) + (converter.keeps(key, &text) ? "\tt\n" : "\tf\n");
    }
    const std::string convert =
        std::string("CREATE TEMP TABLE migrated ON COMMIT DROP AS SELECT CASE WHEN r.rawDate IS "
                    "NOT NULL THEN t.ms WHEN d.day IS NULL THEN r.ms WHEN r.ms < d.changeAt "
                    "THEN r.ms + d.offsetBefore ELSE r.ms + d.offsetAfter END AS ms, "
                    "r.scalesCode, r.regId, r.number, CASE WHEN t.kept THEN r.rawDate END AS "
                    "rawDate, r.operatorCode, r.operatorName, r.packCode, r.packName, "
                    "r.weightGr, r.minGr, r.maxGr, r.tareGr FROM registrations r LEFT JOIN "
                    "migrationDays d ON r.rawDate IS NULL AND d.day = ") +
        kDayOfKey + " LEFT JOIN migrationTexts t ON t.rawDate = r.rawDate";
    if (!Succeeded(run(pg, "CREATE TEMP TABLE migrationDays (day BIGINT PRIMARY KEY, changeAt "
                           "BIGINT NOT NULL, offsetBefore BIGINT NOT NULL, offsetAfter BIGINT NOT "
                           "NULL) ON COMMIT DROP")) ||
        !copy(pg, "COPY migrationDays FROM STDIN", dayRows) ||
        !Succeeded(run(pg, "CREATE TEMP TABLE migrationTexts (rawDate TEXT PRIMARY KEY, ms "
                           "BIGINT NOT NULL, kept BOOLEAN NOT NULL) ON COMMIT DROP")) ||
        !copy(pg, "COPY migrationTexts FROM STDIN", textRows)) {
        return -1;
    }
    // The table itself stays (its owner, rights and key): emptied and filled again.
    const Result converted = run(pg, convert.c_str());
    if (!Succeeded(converted) || !Succeeded(run(pg, "TRUNCATE registrations"))) {
        return -1;
    }
    const Result kept =
        run(pg, "INSERT INTO registrations SELECT * FROM migrated ON CONFLICT DO NOTHING");
    if (!Succeeded(kept) || !Succeeded(run(pg, "UPDATE archiveVersion SET version = 2"))) {
        return -1;
    }
    *note = convertedNote(QStringLiteral("Архив на сервере %1").arg(serverName),
                          QByteArray(PQcmdTuples(converted.get())).toLongLong(),
                          QByteArray(PQcmdTuples(kept.get())).toLongLong());
    return kTo;
}

} // namespace ArchiveMigration
