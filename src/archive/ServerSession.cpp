/*
 * Opens the archive server connection, then lowers the session's lock and statement timeouts to
 * the program-wide limits, which are kept behind a mutex. Each later statement goes through run(),
 * which waits for it while watching the job's Progress. A stop seen before the statement means it
 * never starts and run returns null. A stop seen while it runs sends one cancel request through
 * the handle taken at connect, and m_stopped stays set for stopped(). serverText and lockTimedOut
 * read the failed results that callers get back.
 */
#include "archive/ServerSession.h"

#include "archive/ArchiveSettings.h"
#include "storage/Aside.h"
#include "storage/Progress.h"

#include <QMutex>

#include <libpq-fe.h>

#include <string>

namespace {

// Guards sessionLimits, which setLimits and limits may reach from different threads; limits()
// hands back a copy.
QMutex limitsLock;
ServerSession::Limits sessionLimits;

// A limit of ours where the server has none or a longer one (0 is none).
std::string lowerLimit(const char* name, int ms)
{
    // Calls set_config only when pg_settings shows the server's value as 0 or above ms. With ms
    // 10000, a server lock_timeout of 5000 stays, while 0 or 60000 becomes 10000. When no row
    // matches, the SELECT returns none and still succeeds. The false argument makes the value last
    // for the session, not just the transaction.
    const std::string value = std::to_string(ms);
    return std::string("SELECT set_config(name, '") + value +
           "', false) FROM pg_settings WHERE name = '" + name +
           "' AND (setting::bigint = 0 OR setting::bigint > " + value + ")";
}

} // namespace

void ServerSession::setLimits(const Limits& limits)
{
    const QMutexLocker locker(&limitsLock);
    sessionLimits = limits;
}

ServerSession::Limits ServerSession::limits()
{
    const QMutexLocker locker(&limitsLock);
    return sessionLimits;
}

ServerSession::~ServerSession()
{
    // Both calls accept null, so a session whose connect never ran or never reached PQgetCancel is
    // torn down the same way.
    PQfreeCancel(m_cancel);
    PQfinish(m_pg);
}

bool ServerSession::connect(const ArchiveSettings& settings, const QString& password,
                            QString* detail)
{
    const std::string host = settings.host.toStdString();
    const std::string port = std::to_string(settings.port);
    const std::string database = settings.database.toStdString();
    const std::string user = settings.user.toStdString();
    const std::string secret = password.toStdString();
    // No password given: the client library reads ~/.pgpass itself.
    const char* keys[] = {"host",
                          "port",
                          "dbname",
                          "user",
                          "connect_timeout",
                          "client_encoding",
                          "application_name",
                          secret.empty() ? nullptr : "password",
                          nullptr};
    // Values line up with keys by position. With no password, the password key is null and ends
    // the list there, so the empty secret is never passed.
    const char* values[] = {host.c_str(), port.c_str(), database.c_str(), user.c_str(), "5",
                            "UTF8",       "Kvarnel",    secret.c_str(),   nullptr};
    m_pg = RunAside([&] { return PQconnectdbParams(keys, values, 0); });
    // PQstatus of a null connection also reports a bad status; serverText(nullptr) then falls back
    // to the connection's own message.
    if (PQstatus(m_pg) != CONNECTION_OK) {
        *detail = serverText(nullptr);
        return false;
    }
    // run() uses this handle to ask for a cancel while the connection is busy on the other thread.
    m_cancel = PQgetCancel(m_pg);
    const Limits limits = ServerSession::limits();
    // The server's notices ("already exists, skipping") are no news to the user.
    for (const std::string& sql : {std::string("SET client_min_messages TO warning"),
                                   lowerLimit("lock_timeout", limits.lockMs),
                                   lowerLimit("statement_timeout", limits.statementMs)}) {
        // A SET answers COMMAND_OK and the set_config SELECT answers TUPLES_OK whether or not it
        // found a row, so both count as success.
        PGresult* result = run(sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            *detail = serverText(result);
            PQclear(result);
            return false;
        }
        PQclear(result);
    }
    // The archive's statements read a day or a month by its key: compiling them to machine
    // code first takes longer than running them. A server without the setting runs as it is.
    PQclear(run("SET jit TO off"));
    return true;
}

pg_result* ServerSession::run(const char* sql, const Progress* progress)
{
    return run([sql](PGconn* pg) { return PQexec(pg, sql); }, progress);
}

pg_result* ServerSession::run(const std::function<pg_result*(pg_conn*)>& statement,
                              const Progress* progress)
{
    // A job already stopped never starts the statement; the null result counts as failed in
    // Succeeded.
    if (progress != nullptr && progress->Cancelled()) {
        m_stopped = true;
        return nullptr;
    }
    Aside<PGresult*> call([this, &statement] { return statement(m_pg); });
    bool asked = false;
    call.wait([&] {
        // asked keeps this to a single cancel request, however often the wait callback is called.
        if (!asked && progress != nullptr && progress->Cancelled()) {
            // The statement ends with an error that stopped() explains.
            asked = true;
            m_stopped = true;
            char why[256];
            // why only receives libpq's text when the request cannot be sent; the statement's own
            // error result reports the stop.
            PQcancel(m_cancel, why, sizeof why);
        }
    });
    return call.result();
}

QString ServerSession::serverText(const pg_result* result) const
{
    const char* text = result != nullptr ? PQresultErrorMessage(result) : "";
    // A null result, or one with no error text, falls back to the connection's last message, such
    // as why a connect failed.
    if (*text == '\0' && m_pg != nullptr) {
        text = PQerrorMessage(m_pg);
    }
    return QString::fromUtf8(text).trimmed();
}

bool ServerSession::lockTimedOut(const pg_result* result)
{
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // 55P03 is SQLSTATE lock_not_available, which the server raises when lock_timeout expires.
    return state != nullptr && qstrcmp(state, "55P03") == 0;
}

bool Succeeded(const PgResult& result)
{
    // PQresultStatus of a null pointer gives a fatal error status, so a statement run() never
    // started counts as failed.
    const ExecStatusType status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}
