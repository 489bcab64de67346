#pragma once

#include <QString>

#include <functional>
#include <memory>

class Progress;
struct ArchiveSettings;
struct pg_conn;
struct pg_result;
struct pg_cancel;

// A statement's result, cleared with it; whether it succeeded (a command done, or rows).
using PgResult = std::unique_ptr<pg_result, void (*)(pg_result*)>;
bool Succeeded(const PgResult& result);

// The connection of a server archive as the window's jobs use it: made and used away from the
// calling thread (a server that stalls must not freeze the window), with limits on how long a
// statement waits for another's lock and runs at all, and a statement stopped on the server
// when the user stops the job. One statement at a time.
class ServerSession {
public:
    // How long a statement waits for a lock another connection holds, and how long it may run;
    // a server's own lower limits are kept.
    struct Limits {
        int lockMs = 10 * 1000;
        int statementMs = 30 * 60 * 1000;
    };
    // For the whole program; tests shorten them.
    static void setLimits(const Limits& limits);
    static Limits limits();

    ServerSession() = default;
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // Connects and sets the session's limits; false with the client library's own text.
    bool connect(const ArchiveSettings& settings, const QString& password, QString* detail);
    pg_conn* get() const { return m_pg; }

    // Runs `sql` away from this thread and waits for it. Should `progress` say the job is
    // stopped (before or meanwhile), the server is asked to stop the statement, and stopped()
    // tells so. The result is the caller's to clear; null when the statement did not run.
    pg_result* run(const char* sql, const Progress* progress = nullptr);
    pg_result* run(const std::function<pg_result*(pg_conn*)>& statement,
                   const Progress* progress = nullptr);
    bool stopped() const { return m_stopped; }

    // The server's text of a failed result, else of the connection.
    QString serverText(const pg_result* result) const;
    // Whether the statement of `result` gave up waiting for another connection's lock.
    static bool lockTimedOut(const pg_result* result);

private:
    pg_conn* m_pg = nullptr;
    pg_cancel* m_cancel = nullptr;
    bool m_stopped = false;
};
