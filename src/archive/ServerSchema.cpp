/*
 * Reads the server's catalogue in one statement and decides whether the archive's tables there can
 * be used as they are. inspect runs kInspect through the session and sets the two existence flags.
 * It then checks three things: that the registrations column list matches kRegistrationColumns
 * text for text, that archiveversion has a live version column, and that registrations has a
 * unique key on exactly ms, regid and scalescode. Each refusal is a sentence for the user that
 * names the server, while an unreadable catalogue gives false with an empty refusal.
 */
#include "archive/ServerSchema.h"

#include "archive/ServerSession.h"

#include <libpq-fe.h>

#include <memory>

namespace {

// The columns of the archive's table as its statement in ServerArchive makes them, in order:
// the send copies rows into it without naming them.
constexpr const char* kRegistrationColumns =
    "ms bigint, scalescode text, regid integer, number integer, rawdate text, operatorcode text, "
    "operatorname text, packcode text, packname text, weightgr integer, mingr integer, maxgr "
    "integer, taregr integer";

// Catalogue reads only: they wait for no lock on the tables themselves.
constexpr const char* kInspect =
    "SELECT to_regclass('archiveversion') IS NOT NULL, to_regclass('registrations') IS NOT NULL, "
    "EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass('archiveversion') AND "
    "attname = 'version' AND NOT attisdropped), "
    "(SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod), ', ' ORDER BY "
    "attnum) FROM pg_attribute WHERE attrelid = to_regclass('registrations') AND attnum > 0 AND "
    "NOT attisdropped), "
    // A primary key or another unique index of the three key columns keeps doubles out.
    "EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = to_regclass('registrations') AND "
    "i.indisunique AND i.indisvalid AND i.indpred IS NULL AND i.indexprs IS NULL AND "
    "i.indnatts = 3 AND (SELECT array_agg(a.attname::text ORDER BY a.attname::text) FROM "
    "pg_attribute a WHERE a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey)) = "
    "ARRAY['ms', 'regid', 'scalescode'])";

// Goes between the user's sentence and the technical detail, so the column lists are printed after
// the explanation.
const QString kSupport = QStringLiteral("\r\n\r\nСведения для службы поддержки: ");

} // namespace

bool ServerSchema::inspect(ServerSession& session, const QString& server, ServerSchema* schema,
                           QString* refusal)
{
    // Frees the result with PQclear on every return below.
    const std::unique_ptr<PGresult, decltype(&PQclear)> found(session.run(kInspect), &PQclear);
    // Clearing refusal tells the caller that the connection, not a foreign table, explains the
    // failure.
    if (PQresultStatus(found.get()) != PGRES_TUPLES_OK || PQntuples(found.get()) != 1) {
        refusal->clear();
        return false;
    }
    // Columns 0, 1, 2 and 4 are booleans, which arrive in text form as "t" or "f".
    const auto flag = [&](int column) { return PQgetvalue(found.get(), 0, column)[0] == 't'; };
    schema->hasVersion = flag(0);
    schema->hasRegistrations = flag(1);
    const QString columns = QString::fromUtf8(PQgetvalue(found.get(), 0, 3));
    const QString otherProgram =
        QStringLiteral("В базе данных %1 уже есть таблица %2 другой программы. Она не изменена; "
                       "укажите для архива другую базу данных.");
    // The match is exact on order, names and type text: a table whose ms is integer rather than
    // bigint gives "ms integer, …" and is refused.
    if ((schema->hasRegistrations && !schema->hasVersion) ||
        (schema->hasRegistrations && columns != QLatin1String(kRegistrationColumns))) {
        *refusal = otherProgram.arg(server, QStringLiteral("registrations")) + kSupport +
                   QStringLiteral("столбцы таблицы: %1; архив ждет: %2.")
                       .arg(columns, QLatin1String(kRegistrationColumns));
        return false;
    }
    if (schema->hasVersion && !flag(2)) {
        *refusal = otherProgram.arg(server, QStringLiteral("archiveVersion"));
        return false;
    }
    // Without that key, the send's ON CONFLICT DO NOTHING and its duplicate check on a direct copy
    // could not stop doubles.
    if (schema->hasRegistrations && !flag(4)) {
        *refusal = QStringLiteral(
                       "В таблице registrations в базе данных %1 нет первичного ключа (ms, "
                       "scalesCode, regId): одна и та же регистрация попадала бы в архив "
                       "несколько раз. Таблица не изменена; попросите администратора базы данных "
                       "добавить ключ командой ALTER TABLE registrations ADD PRIMARY KEY (ms, "
                       "scalesCode, regId) или укажите для архива другую базу данных.")
                       .arg(server);
        return false;
    }
    // Also reached when neither table exists; complete() then reports what is missing.
    return true;
}
