#include "archive/ServerArchive.h"

#include "archive/ArchiveRegistration.h"
#include "storage/Aside.h"
#include "storage/DatabaseErrors.h"
#include "storage/Progress.h"
#include "storage/SqliteStatement.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <memory>
#include <string>

namespace {

// Typed in the window, read by whichever thread connects.
QMutex passwordLock;
QString sessionPassword;

QString password()
{
    const QMutexLocker locker(&passwordLock);
    return sessionPassword;
}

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

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Result run(PGconn* pg, const char* sql)
{
    return Result(PQexec(pg, sql), &PQclear);
}

bool succeeded(const Result& result)
{
    const ExecStatusType status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// A query's statement with its values as parameters ($1, $2, then the units' codes).
struct Parameters {
    std::vector<std::string> values;
    std::vector<const char*> pointers;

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

    Result exec(PGconn* pg, const QByteArray& statement) const
    {
        return Result(PQexecParams(pg, statement.constData(), static_cast<int>(pointers.size()),
                                   nullptr, pointers.data(), nullptr, nullptr, 0),
                      &PQclear);
    }
};

// One field of COPY's text format: the escapes it knows. A NUL cannot be stored in a server
// text and is left out.
void appendCopyText(std::string& line, const unsigned char* text, int size)
{
    for (int index = 0; index < size; ++index) {
        const char c = static_cast<char>(text[index]);
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        case '\0': break;
        default: line += c;
        }
    }
}

qint64 number(const char* text, int size)
{
    qint64 value = 0;
    std::from_chars(text, text + size, value);
    return value;
}

} // namespace

ServerArchive::ServerArchive(const ArchiveSettings& settings)
    : m_settings(settings),
      m_connectionName(QStringLiteral("archive-") + QUuid::createUuid().toString())
{
}

ServerArchive::~ServerArchive()
{
    m_pg = nullptr;
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void ServerArchive::setSessionPassword(const QString& password)
{
    const QMutexLocker locker(&passwordLock);
    sessionPassword = password;
}

QString ServerArchive::fault(const QString& what) const
{
    const QString detail =
        m_pg != nullptr ? QString::fromUtf8(PQerrorMessage(m_pg)).trimmed() : QString();
    return QStringLiteral("Ошибка сервера архива %1 (пользователь %2): %3. Проверьте, что "
                          "сервер запущен и у пользователя есть права на эту базу данных.")
               .arg(m_settings.serverName(), m_settings.user, what) +
           (detail.isEmpty() ? QString() : kSupport + detail);
}

bool ServerArchive::copy(const char* sql, const std::string& rows)
{
    const bool copied = PQresultStatus(run(m_pg, sql).get()) == PGRES_COPY_IN &&
                        PQputCopyData(m_pg, rows.data(), static_cast<int>(rows.size())) == 1 &&
                        PQputCopyEnd(m_pg, nullptr) == 1 &&
                        succeeded(Result(PQgetResult(m_pg), &PQclear));
    // Drains what a broken copy left.
    while (PGresult* rest = PQgetResult(m_pg)) {
        PQclear(rest);
    }
    return copied;
}

// Most batches hold only weighings new to the server: those are copied straight into the
// table, which takes a third less time than the merge. Should one of the rows be there
// already, that copy is undone and the batch merged, and so are the batches after it.
bool ServerArchive::sendBatch(const std::string& rows, bool* direct)
{
    bool sent = succeeded(run(m_pg, "BEGIN"));
    bool copied = false;
    if (sent && *direct) {
        copied =
            succeeded(run(m_pg, "SAVEPOINT direct")) && copy("COPY registrations FROM STDIN", rows);
        if (!copied) {
            *direct = false;
            sent = succeeded(run(m_pg, "ROLLBACK TO SAVEPOINT direct"));
        }
    }
    sent = sent && (copied || (succeeded(run(m_pg, "CREATE TEMP TABLE IF NOT EXISTS incoming "
                                                   "(LIKE registrations) ON COMMIT DELETE ROWS")) &&
                               copy("COPY incoming FROM STDIN", rows) &&
                               succeeded(run(m_pg, "INSERT INTO registrations SELECT * FROM "
                                                   "incoming ON CONFLICT DO NOTHING"))));
    sent = sent && succeeded(run(m_pg, "COMMIT"));
    if (!sent) {
        run(m_pg, "ROLLBACK");
    }
    return sent;
}

bool ServerArchive::exec(const char* sql, QString* error)
{
    if (succeeded(run(m_pg, sql))) {
        return true;
    }
    *error = fault(QStringLiteral("команда не выполнена"));
    return false;
}

bool ServerArchive::open(QString* error)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *error = QStringLiteral("Для архива на сервере нужен драйвер PostgreSQL для Qt (пакет "
                                "libqt6sql6-psql). Установите его или храните архив на этом "
                                "компьютере.");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    db.setHostName(m_settings.host);
    db.setPort(m_settings.port);
    db.setDatabaseName(m_settings.database);
    db.setUserName(m_settings.user);
    db.setPassword(password());
    db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    if (!db.open()) {
        *error = QStringLiteral("Не удалось подключиться к серверу архива %1 (пользователь %2). "
                                "Проверьте адрес, порт и имя базы данных, что сервер запущен и "
                                "доступен с этого компьютера, и пароль (в файле ~/.pgpass или "
                                "введенный в окне «Архив»).")
                     .arg(m_settings.serverName(), m_settings.user) +
                 kSupport + db.lastError().text().trimmed();
        return false;
    }
    const QVariant handle = db.driver()->handle();
    // The driver names the client library's own type, under either of its names.
    if (qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0) {
        m_pg = *static_cast<PGconn* const*>(handle.constData());
    }
    if (m_pg == nullptr) {
        *error = QStringLiteral("Драйвер PostgreSQL не дал соединения с сервером архива %1.")
                     .arg(m_settings.serverName());
        return false;
    }
    // The server's notices ("already exists, skipping") are no news to the user.
    if (!exec("SET client_min_messages TO warning", error) || !exec("BEGIN", error) ||
        !exec(kSchemaLock, error)) {
        return false;
    }
    const Result found = run(m_pg, "SELECT to_regclass('archiveversion') IS NOT NULL, "
                                   "to_regclass('registrations') IS NOT NULL");
    if (!succeeded(found)) {
        *error = fault(QStringLiteral("не удалось прочитать список таблиц"));
        run(m_pg, "ROLLBACK");
        return false;
    }
    const bool versioned = PQgetvalue(found.get(), 0, 0)[0] == 't';
    const bool registrations = PQgetvalue(found.get(), 0, 1)[0] == 't';
    if (registrations && !versioned) {
        *error = QStringLiteral("В базе данных %1 уже есть таблица registrations другой "
                                "программы. Она не изменена; укажите для архива другую базу "
                                "данных.")
                     .arg(m_settings.serverName());
        run(m_pg, "ROLLBACK");
        return false;
    }
    const bool made = exec(kCreateVersion, error) &&
                      exec("INSERT INTO archiveVersion (version) SELECT 1 WHERE NOT EXISTS "
                           "(SELECT 1 FROM archiveVersion)",
                           error) &&
                      exec(kCreateRegistrations, error);
    const Result version = run(m_pg, "SELECT max(version) FROM archiveVersion");
    if (made && succeeded(version) && QByteArray(PQgetvalue(version.get(), 0, 0)) != "1") {
        *error =
            QStringLiteral("Архив в базе данных %1 имеет версию %2, а эта программа знает "
                           "только версию 1. Архив не изменен.")
                .arg(m_settings.serverName(), QString::fromUtf8(PQgetvalue(version.get(), 0, 0)));
        run(m_pg, "ROLLBACK");
        return false;
    }
    if (!made || !exec("COMMIT", error)) {
        run(m_pg, "ROLLBACK");
        return false;
    }
    return true;
}

ServerArchive::SendResult ServerArchive::sendWaiting(const QString& archivePath, Progress& progress)
{
    SendResult result;
    sqlite3* local = nullptr;
    const QByteArray path = QFile::encodeName(archivePath);
    const auto localFault = [&] { return DatabaseErrors::describe(local, archivePath); };
    if (sqlite3_open_v2(path.constData(), &local, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        result.error = localFault();
        sqlite3_close(local);
        return result;
    }
    sqlite3_busy_timeout(local, 1000);
    {
        SqliteStatement count(local, "SELECT count(*) FROM outbox");
        if (!count || sqlite3_step(count.get()) != SQLITE_ROW) {
            result.error = localFault();
            sqlite3_close(local);
            return result;
        }
        result.waiting = sqlite3_column_int64(count.get(), 0);
    }
    if (result.waiting > 0) {
        progress.BeginProgress(static_cast<int>(qMin<qint64>(result.waiting, INT_MAX)),
                               QStringLiteral("Отправка регистраций в архив на сервере..."));
    }
    sqlite3_int64 after = 0;
    bool direct = true; // until a batch finds some of its rows on the server already
    while (result.waiting > 0 && !progress.Cancelled()) {
        // A batch, read, copied, merged and taken off the list away from the window.
        qint64 batch = 0;
        QString error;
        const bool ok = RunAside([&] {
            SqliteStatement select(
                local, "SELECT rowid, ms, scalesCode, regId, number, rawDate, operatorCode, "
                       "operatorName, packCode, packName, weightGr, minGr, maxGr, tareGr "
                       "FROM outbox WHERE rowid > ?1 ORDER BY rowid LIMIT ?2");
            if (!select) {
                error = localFault();
                return false;
            }
            sqlite3_bind_int64(select.get(), 1, after);
            sqlite3_bind_int(select.get(), 2, kBatchRows);
            std::string copy;
            sqlite3_int64 last = after;
            while (sqlite3_step(select.get()) == SQLITE_ROW) {
                sqlite3_stmt* row = select.get();
                last = sqlite3_column_int64(row, 0);
                for (int column = 1; column <= 13; ++column) {
                    if (column > 1) {
                        copy += '\t';
                    }
                    if (sqlite3_column_type(row, column) == SQLITE_NULL) {
                        copy += "\\N";
                    } else {
                        appendCopyText(copy, sqlite3_column_text(row, column),
                                       sqlite3_column_bytes(row, column));
                    }
                }
                copy += '\n';
                ++batch;
            }
            if (batch == 0) {
                return true;
            }
            if (!sendBatch(copy, &direct)) {
                error = fault(QStringLiteral("регистрации не отправлены"));
                return false;
            }
            // The server has them: off the list. Should this fail, they are sent again
            // and the server passes them over.
            SqliteStatement remove(local, "DELETE FROM outbox WHERE rowid <= ?1");
            sqlite3_bind_int64(remove.get(), 1, last);
            if (!remove || sqlite3_step(remove.get()) != SQLITE_DONE) {
                error = localFault();
                return false;
            }
            after = last;
            return true;
        });
        if (!ok) {
            result.error = error;
            break;
        }
        if (batch == 0) {
            break;
        }
        result.sent += batch;
        result.waiting -= batch;
        progress.AdvanceProgress(static_cast<int>(qMin<qint64>(result.sent, INT_MAX)));
    }
    result.cancelled = result.error.isEmpty() && result.waiting > 0 && progress.Cancelled();
    if (result.sent + result.waiting > 0) {
        progress.EndProgress();
    }
    sqlite3_close(local);
    return result;
}

ArchiveLoadResult ServerArchive::load(Connection& connection, const ArchiveQuery& query,
                                      Progress& progress)
{
    ArchiveLoadResult failed;
    const Result count =
        Parameters(query, false)
            .exec(m_pg, "SELECT count(*) FROM registrations" + query.condition('$'));
    if (!succeeded(count)) {
        failed.error = fault(QStringLiteral("регистрации не прочитаны"));
        return failed;
    }
    const qint64 expected = QByteArray(PQgetvalue(count.get(), 0, 0)).toLongLong();
    if (!succeeded(run(m_pg, "BEGIN")) ||
        !succeeded(Parameters(query, true)
                       .exec(m_pg, QByteArrayLiteral("DECLARE archive_rows NO SCROLL CURSOR FOR "
                                                     "SELECT ") +
                                       kReportColumns + " FROM registrations" +
                                       query.condition('$') + query.order('$')))) {
        failed.error = fault(QStringLiteral("регистрации не прочитаны"));
        run(m_pg, "ROLLBACK");
        return failed;
    }
    const ArchiveRows rows = [this](const std::function<bool(const RawRegistration&)>& sink,
                                    QString* error) {
        ArchiveRegistration registration;
        for (;;) {
            const Result batch = run(m_pg, "FETCH FORWARD 20000 FROM archive_rows");
            if (!succeeded(batch)) {
                *error = fault(QStringLiteral("регистрации не прочитаны"));
                return false;
            }
            const int count = PQntuples(batch.get());
            if (count == 0) {
                return true;
            }
            for (int row = 0; row < count; ++row) {
                for (int column = 0; column < ArchiveRegistration::kColumns; ++column) {
                    const char* text = PQgetvalue(batch.get(), row, column);
                    const int size = PQgetlength(batch.get(), row, column);
                    if (ArchiveRegistration::isNumber(column)) {
                        registration.setNumber(column, number(text, size));
                    } else {
                        registration.setText(column,
                                             std::string_view(text, static_cast<std::size_t>(size)),
                                             PQgetisnull(batch.get(), row, column) != 0);
                    }
                }
                if (!sink(registration.get())) {
                    return true;
                }
            }
        }
    };
    ArchiveLoadResult result = FillReportFromArchive(connection, progress, expected, rows);
    run(m_pg, "ROLLBACK"); // read only: ends the cursor's transaction
    return result;
}

bool ServerArchive::stats(qint64* rows, qint64* bytes, QString* error)
{
    const Result result =
        run(m_pg, "SELECT count(*), pg_total_relation_size('registrations') FROM registrations");
    if (!succeeded(result)) {
        *error = fault(QStringLiteral("не удалось узнать размер архива"));
        return false;
    }
    *rows = QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
    *bytes = QByteArray(PQgetvalue(result.get(), 0, 1)).toLongLong();
    return true;
}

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
    if (!succeeded(result)) {
        *error = fault(QStringLiteral("записи не удалены"));
        return false;
    }
    *removed = QByteArray(PQcmdTuples(result.get())).toLongLong();
    return true;
}
