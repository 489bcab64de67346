#include "archive/ServerArchive.h"

#include "archive/ArchiveRegistration.h"
#include "storage/Aside.h"
#include "storage/DatabaseErrors.h"
#include "storage/Progress.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>
#include <QVariant>

#include <libpq-fe.h>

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

ServerArchive::SendResult ServerArchive::sendWaiting(const QString& archivePath, Progress& progress,
                                                     const ServerSend::Limits& limits)
{
    return ServerSend(m_pg, archivePath, m_settings.serverName(), limits).run(progress);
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

bool ServerArchive::removeBefore(qint64 ms, qint64* removed, QString* error)
{
    const std::string value = std::to_string(ms);
    const char* values[] = {value.c_str()};
    const Result result(PQexecParams(m_pg, "DELETE FROM registrations WHERE ms < $1", 1, nullptr,
                                     values, nullptr, nullptr, 0),
                        &PQclear);
    if (!succeeded(result)) {
        *error = fault(QStringLiteral("записи не удалены"));
        return false;
    }
    *removed = QByteArray(PQcmdTuples(result.get())).toLongLong();
    return true;
}
