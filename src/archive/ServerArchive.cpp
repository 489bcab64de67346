/*
 * Runs the archive's work on a PostgreSQL server through a ServerSession. open connects and, in
 * one transaction under an advisory lock, inspects the schema, creates or upgrades it, and adds
 * the summary tables where the user may, then commits. load counts the matching registrations,
 * then streams them from a cursor 20000 rows at a time into FillReportFromArchive. readUnitDay,
 * stats and removeBefore each run a single statement, and withSummaries lends a ServerSummary over
 * the same session. Faults are composed in Russian for the user, with the server's own message
 * appended after kSupport.
 */
#include "archive/ServerArchive.h"

#include "archive/ArchiveFile.h"
#include "archive/ArchiveMigration.h"
#include "archive/ArchiveRegistration.h"
#include "archive/ServerSchema.h"
#include "archive/ServerSummary.h"
#include "storage/Aside.h"
#include "storage/DatabaseErrors.h"
#include "storage/Log.h"
#include "storage/Progress.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <libpq-fe.h>

#include <charconv>
#include <memory>
#include <string>

namespace {

// Typed in the window, read by whichever thread connects.
QMutex passwordLock;
// Written by setSessionPassword and read by password(), both under passwordLock.
QString sessionPassword;

// Returns a copy made under the lock, so the caller never shares the string with the writer.
QString password()
{
    const QMutexLocker locker(&passwordLock);
    return sessionPassword;
}

// Separates the user's message from the server's own text in every composed fault.
const QString kSupport = QStringLiteral("\r\n\r\nСведения для службы поддержки: ");

// Serialises the consoles that make the schema at the same moment.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(736100116)";
constexpr const char* kCreateVersion =
    "CREATE TABLE IF NOT EXISTS archiveVersion (version INTEGER NOT NULL)";
// Unit codes in byte order, as the embedded archive sorts them.
constexpr const char* kCreateRegistrations =
    "CREATE TABLE IF NOT EXISTS registrations (ms BIGINT NOT NULL, scalesCode TEXT COLLATE \"C\" "
    "NOT NULL, regId INTEGER NOT NULL, number INTEGER, rawDate TEXT, operatorCode TEXT, "
    "operatorName TEXT, packCode TEXT, packName TEXT, weightGr INTEGER, minGr INTEGER, maxGr "
    "INTEGER, tareGr INTEGER, PRIMARY KEY (ms, scalesCode, regId))";
// In the order ArchiveRegistration reads them.
constexpr const char* kReportColumns =
    "regId, number, rawDate, ms, scalesCode, operatorCode, operatorName, packCode, packName, "
    "weightGr, minGr, maxGr, tareGr";

using Result = PgResult;

// A query's statement with its values as parameters ($1, $2, then the units' codes).
struct Parameters {
    // `pointers` holds the c_str() of each entry of `values`. It is filled only after `values` is
    // complete, because growing `values` could move the strings. A copy of the struct would point
    // into the original.
    std::vector<std::string> values;
    std::vector<const char*> pointers;

    // Example: two codes in scalesCodes and three in unitOrder give 7 parameters when ordered and
    // 4 otherwise. Only the statement with the order clause gets the unit order.
    Parameters(const ArchiveQuery& query, bool ordered)
    {
        values = {std::to_string(query.fromMs), std::to_string(query.toMs)};
        for (const QString& code :
             query.scalesCodes + (ordered ? query.unitOrder : QStringList())) {
            values.push_back(code.toStdString());
        }
        for (const std::string& value : values) {
            pointers.push_back(value.c_str());
        }
    }

    // All parameters are sent as text with types left to the server, and results come back as
    // text. The Result frees the PGresult with PQclear.
    Result exec(PGconn* pg, const QByteArray& statement) const
    {
        return Result(PQexecParams(pg, statement.constData(), static_cast<int>(pointers.size()),
                                   nullptr, pointers.data(), nullptr, nullptr, 0),
                      &PQclear);
    }
};

// from_chars leaves `value` at 0 when nothing parses. A NULL field, which PQgetvalue gives as an
// empty string, therefore reads as 0.
qint64 number(const char* text, int size)
{
    qint64 value = 0;
    std::from_chars(text, text + size, value);
    return value;
}

// A row of kReportColumns.
const RawRegistration& readRow(const PGresult* result, int row, ArchiveRegistration& registration)
{
    // PQgetvalue returns an empty string for NULL, so the null flag goes separately to keep NULL
    // apart from empty text.
    for (int column = 0; column < ArchiveRegistration::kColumns; ++column) {
        const char* text = PQgetvalue(result, row, column);
        const int size = PQgetlength(result, row, column);
        if (ArchiveRegistration::isNumber(column)) {
            registration.setNumber(column, number(text, size));
        } else {
            registration.setText(column, std::string_view(text, static_cast<std::size_t>(size)),
                                 PQgetisnull(result, row, column) != 0);
        }
    }
    return registration.get();
}

} // namespace

ServerArchive::ServerArchive(const ArchiveSettings& settings) : m_settings(settings) {}

ServerArchive::~ServerArchive() = default;

void ServerArchive::setSessionPassword(const QString& password)
{
    const QMutexLocker locker(&passwordLock);
    sessionPassword = password;
}

// The server's detail is left out when there is no connection or its message is empty after
// trimming.
QString ServerArchive::fault(const QString& what) const
{
    const QString detail =
        m_pg != nullptr ? QString::fromUtf8(PQerrorMessage(m_pg)).trimmed() : QString();
    return QStringLiteral("Ошибка сервера архива %1 (пользователь %2): %3. Проверьте, что "
                          "сервер запущен и у пользователя есть права на эту базу данных.")
               .arg(m_settings.serverName(), m_settings.user, what) +
           (detail.isEmpty() ? QString() : kSupport + detail);
}

// When the user stopped the statement, `*error` stays empty, so the stop is not reported as a
// fault.
bool ServerArchive::exec(const char* sql, QString* error, const Progress* progress)
{
    const Result result(m_session.run(sql, progress), &PQclear);
    if (Succeeded(result)) {
        return true;
    }
    // Read before anything else runs on the connection: the next statement clears it.
    *error = m_session.stopped() ? QString() : fault(QStringLiteral("команда не выполнена"));
    return false;
}

bool ServerArchive::open(QString* error, const Progress* progress)
{
    QString detail;
    // The connection's own detail goes after kSupport, so the user sees the cause along with the
    // checklist.
    if (!m_session.connect(m_settings, password(), &detail)) {
        *error = QStringLiteral("Не удалось подключиться к серверу архива %1 (пользователь %2). "
                                "Проверьте адрес, порт и имя базы данных, что сервер запущен и "
                                "доступен с этого компьютера, и пароль (в файле ~/.pgpass или "
                                "введенный в окне «Архив»).")
                     .arg(m_settings.serverName(), m_settings.user) +
                 kSupport + detail;
        return false;
    }
    m_pg = m_session.get();
    // The transaction-scoped advisory lock is held until the COMMIT or ROLLBACK below, so a second
    // console waits here until the first has finished making the schema.
    if (!exec("BEGIN", error, progress) || !exec(kSchemaLock, error, progress)) {
        return false;
    }
    ServerSchema schema;
    // `inspect` may already have written the error. Only when it left none, and the user did not
    // stop it, is a generic one written.
    if (!ServerSchema::inspect(m_session, m_settings.serverName(), &schema, error)) {
        if (error->isEmpty() && !m_session.stopped()) {
            *error = fault(QStringLiteral("не удалось прочитать список таблиц"));
        }
        PQclear(m_session.run("ROLLBACK"));
        return false;
    }
    // Made only when missing: a user with rights on the tables alone may not create any.
    const QByteArray firstVersion = "INSERT INTO archiveVersion (version) SELECT " +
                                    QByteArray::number(ArchiveFile::kVersion) +
                                    " WHERE NOT EXISTS (SELECT 1 FROM archiveVersion)";
    // A complete schema skips all three statements. Otherwise they run in order and stop at the
    // first failure, whose error exec has already written.
    const bool made = schema.complete() || (exec(kCreateVersion, error, progress) &&
                                            exec(firstVersion.constData(), error, progress) &&
                                            exec(kCreateRegistrations, error, progress));
    QString converted;
    // -1 marks that upgrading was never tried, so the checks below treat it like a failed upgrade.
    const int version =
        made ? ArchiveMigration::upgradeServer(m_pg, m_settings.serverName(), &converted) : -1;
    if (made && version < 0) {
        *error =
            fault(QStringLiteral("архив не переведен на версию %1").arg(ArchiveFile::kVersion));
    } else if (made && version != ArchiveFile::kVersion) {
        *error = QStringLiteral("Архив в базе данных %1 имеет версию %2, а эта программа знает "
                                "только версию %3. Архив не изменен.")
                     .arg(m_settings.serverName())
                     .arg(version)
                     .arg(ArchiveFile::kVersion);
    }
    // Every failure here, including a version other than kVersion, rolls back the whole
    // transaction. Nothing created or upgraded stays, and the advisory lock is released.
    if (!made || version != ArchiveFile::kVersion || !makeSummaryTables(error, progress) ||
        !exec("COMMIT", error, progress)) {
        PQclear(m_session.run("ROLLBACK"));
        return false;
    }
    // Written only after the commit, so the log never records an upgrade that was rolled back.
    if (!converted.isEmpty()) {
        WriteLog(converted);
    }
    return true;
}

ServerArchive::SendResult ServerArchive::sendWaiting(const QString& archivePath, Progress& progress,
                                                     const ServerSend::Limits& limits)
{
    return ServerSend(m_pg, archivePath, m_settings.serverName(), limits).run(progress);
}

// The lock wait shows in seconds. For example, a lockMs of 30000 shows as 30.
QString ServerArchive::readFault(const PGresult* result) const
{
    if (!ServerSession::lockTimedOut(result)) {
        return fault(QStringLiteral("регистрации не прочитаны"));
    }
    return QStringLiteral("Таблица registrations в базе данных %1 занята другим соединением "
                          "дольше %2 с, регистрации не прочитаны. Повторите позже; если так "
                          "будет и дальше, попросите администратора базы данных узнать, кто "
                          "держит таблицу.")
               .arg(m_settings.serverName())
               .arg(ServerSession::limits().lockMs / 1000.0) +
           kSupport + m_session.serverText(result);
}

ArchiveLoadResult ServerArchive::load(Connection& connection, const ArchiveQuery& query,
                                      Progress& progress)
{
    // Every statement waits aside and is stopped with the job; whatever ends the load early
    // goes through FillReportFromArchive, which leaves reportTable empty.
    QString failure;
    // Keeps only the first fault and ignores faults after a stop, so the user sees the step that
    // actually failed.
    const auto ask = [&](const std::function<PGresult*(PGconn*)>& statement) {
        Result result(m_session.run(statement, &progress), &PQclear);
        if (!Succeeded(result) && failure.isEmpty() && !m_session.stopped()) {
            failure = readFault(result.get());
        }
        return result;
    };
    // Counts without the unit order, since the count has no order clause.
    const Result count = ask([&](PGconn* pg) {
        return Parameters(query, false)
            .exec(pg, "SELECT count(*) FROM registrations" + query.condition('$'))
            .release();
    });
    // The expected total feeds FillReportFromArchive's progress. When the count fails it is 0, and
    // the steps below are skipped.
    const qint64 expected =
        Succeeded(count) ? QByteArray(PQgetvalue(count.get(), 0, 0)).toLongLong() : 0;
    // PostgreSQL keeps a cursor without WITH HOLD only inside a transaction, so BEGIN must come
    // before DECLARE.
    const bool begun =
        Succeeded(count) && Succeeded(ask([](PGconn* pg) { return PQexec(pg, "BEGIN"); }));
    const bool declared =
        begun && Succeeded(ask([&](PGconn* pg) {
            return Parameters(query, true)
                .exec(pg, QByteArrayLiteral("DECLARE archive_rows NO SCROLL CURSOR FOR SELECT ") +
                              kReportColumns + " FROM registrations" + query.condition('$') +
                              query.order('$'))
                .release();
        }));
    // Each call fetches batches until one comes back empty. When the cursor was never declared no
    // fetch is made, and the fault recorded by `ask` is returned.
    const ArchiveRows rows = [&](const std::function<bool(const RawRegistration&)>& sink,
                                 QString* error) {
        ArchiveRegistration registration;
        for (;;) {
            const Result batch = declared ? ask([](PGconn* pg) {
                return PQexec(pg, "FETCH FORWARD 20000 FROM archive_rows");
            })
                                          : Result(nullptr, &PQclear);
            if (!Succeeded(batch)) {
                *error = failure;
                return false;
            }
            const int count = PQntuples(batch.get());
            if (count == 0) {
                return true;
            }
            for (int row = 0; row < count; ++row) {
                // The sink returning false means the report needs no more rows. That ends the read
                // without a fault, and the rest of the cursor is discarded.
                if (!sink(readRow(batch.get(), row, registration))) {
                    return true;
                }
            }
        }
    };
    ArchiveLoadResult result = FillReportFromArchive(connection, progress, expected, rows);
    // A stop clears any fault and marks the load cancelled, so the user is not shown an error for
    // a stop they asked for.
    if (m_session.stopped()) {
        result.error.clear();
        result.cancelled = true;
    }
    // Skipped when BEGIN failed, since there is no transaction to end.
    if (begun) {
        // Read only: ends the cursor's transaction.
        PQclear(m_session.run("ROLLBACK"));
    }
    return result;
}

// Reads one page of a unit's registrations. The primary key (ms, scalesCode, regId) makes ms,
// regId unique within a unit, so pages never overlap. For example, offset 200 with limit 100 gives
// rows 201 to 300.
bool ServerArchive::readUnitDay(const std::string& unit, qint64 fromMs, qint64 toMs, qint64 offset,
                                int limit, const std::function<void(const RawRegistration&)>& row,
                                QString* error)
{
    const std::string values[] = {std::to_string(fromMs), std::to_string(toMs), unit,
                                  std::to_string(limit), std::to_string(offset)};
    const char* pointers[] = {values[0].c_str(), values[1].c_str(), values[2].c_str(),
                              values[3].c_str(), values[4].c_str()};
    const QByteArray sql = QByteArrayLiteral("SELECT ") + kReportColumns +
                           " FROM registrations WHERE ms >= $1 AND ms < $2 AND scalesCode = $3 "
                           "ORDER BY ms, regId LIMIT $4 OFFSET $5";
    const Result result(m_session.run([&](PGconn* pg) {
        return PQexecParams(pg, sql.constData(), 5, nullptr, pointers, nullptr, nullptr, 0);
    }),
                        &PQclear);
    if (!Succeeded(result)) {
        *error = readFault(result.get());
        return false;
    }
    ArchiveRegistration registration;
    for (int index = 0; index < PQntuples(result.get()); ++index) {
        row(readRow(result.get(), index, registration));
    }
    return true;
}

// The count and the table size come from one statement. A lock timeout gets its own message,
// telling the user to retry.
bool ServerArchive::stats(qint64* rows, qint64* bytes, QString* error)
{
    const Result result(
        m_session.run(
            "SELECT count(*), pg_total_relation_size('registrations') FROM registrations"),
        &PQclear);
    if (!Succeeded(result)) {
        *error = ServerSession::lockTimedOut(result.get())
                     ? QStringLiteral("Таблица registrations в базе данных %1 занята другим "
                                      "соединением, размер архива не известен. Повторите позже.")
                               .arg(m_settings.serverName()) +
                           kSupport + m_session.serverText(result.get())
                     : fault(QStringLiteral("не удалось узнать размер архива"));
        return false;
    }
    *rows = QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
    *bytes = QByteArray(PQgetvalue(result.get(), 0, 1)).toLongLong();
    return true;
}

// Deletes keys in [from, ms). With `undated` false, from is kNoTime + 1, so registrations without
// a time stay. The count comes from PQcmdTuples. This statement runs on m_pg directly, without the
// session's progress or stop.
bool ServerArchive::removeBefore(qint64 ms, bool undated, qint64* removed, QString* error)
{
    const std::string value = std::to_string(ms);
    // Registrations without a time have the least key: taken only when named.
    const std::string from =
        std::to_string(undated ? ArchiveTime::kNoTime : ArchiveTime::kNoTime + 1);
    const char* values[] = {value.c_str(), from.c_str()};
    const Result result(PQexecParams(m_pg, "DELETE FROM registrations WHERE ms >= $2 AND ms < $1",
                                     2, nullptr, values, nullptr, nullptr, 0),
                        &PQclear);
    if (!Succeeded(result)) {
        *error = fault(QStringLiteral("записи не удалены"));
        return false;
    }
    *removed = QByteArray(PQcmdTuples(result.get())).toLongLong();
    return true;
}

// `store` lives only while `work` runs, so `work` must not keep a reference to it.
Outcome ServerArchive::withSummaries(Progress& progress,
                                     const std::function<Outcome(DaySummary::Store&)>& work)
{
    ServerSummary store(m_session, m_settings.serverName(), &progress);
    return work(store);
}

// The day summaries' tables, where this user may make them: without them reports build their
// days afresh each time, which is no reason to refuse the archive.
bool ServerArchive::makeSummaryTables(QString* error, const Progress* progress)
{
    // Gives the single value's text, or an empty string when the query fails or returns any number
    // of rows other than one.
    const auto value = [&](const char* sql) {
        const Result found(m_session.run(sql, progress), &PQclear);
        return Succeeded(found) && PQntuples(found.get()) == 1
                   ? std::string(PQgetvalue(found.get(), 0, 0))
                   : std::string();
    };
    // PostgreSQL writes a boolean true as "t".
    if (value(ServerSummary::kTablesSql) == "t") {
        return true;
    }
    // In PostgreSQL a failed statement aborts the whole transaction. The savepoint lets a CREATE
    // refused for lack of rights undo only these statements, so open can still commit.
    if (!exec("SAVEPOINT summaries", error, progress)) {
        return false;
    }
    bool made = true;
    // If the schema query fails, an empty schema name is passed on.
    for (const std::string& statement :
         ServerSummary::CreateStatements(value("SELECT quote_ident(current_schema())"))) {
        // After the first failure, the remaining statements are skipped, since the aborted
        // transaction would reject them anyway.
        made = made && Succeeded(Result(m_session.run(statement.c_str(), progress), &PQclear));
    }
    // Returns true whether the tables were made or rolled back. It fails only when the release or
    // rollback statement itself fails.
    return exec(made ? "RELEASE SAVEPOINT summaries" : "ROLLBACK TO SAVEPOINT summaries", error,
                progress);
}
