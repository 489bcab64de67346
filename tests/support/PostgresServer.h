#pragma once

#include "archive/ArchiveSettings.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real PostgreSQL server of its own for one test: a new cluster in a temporary folder under
// /tmp, listening on a unix socket in that folder only (no TCP), trusting the user "kvarnel".
// It uses the newest server found under /usr/lib/postgresql/*/bin (Debian's `postgresql`).
// The server refuses to run as root: as root, initdb and pg_ctl run as the `postgres` user,
// which then owns the folder. Clients (createdb, psql, the test itself) run as they are.
// The destructor stops the server and removes the folder.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Creates the cluster and starts the server; false with the reason (for GTEST_SKIP) when
    // the binaries are missing or cannot run.
    bool start(QString* whyNot);
    // Stops the server ("fast": open sessions are ended); the cluster stays.
    bool stop();
    // Starts the server again on the same cluster and socket, after stop().
    bool startAgain(QString* whyNot);
    bool isRunning() const { return m_running; }

    // Where the socket is: a host name that libpq (and Qt's QPSQL) takes as a socket folder.
    QString socketFolder() const { return m_dir.path(); }
    int port() const { return m_port; }
    QString user() const { return QStringLiteral("kvarnel"); }

    bool createDatabase(const QString& name, QString* error);
    // The "Архив" settings that keep the archive in `database` of this server.
    ArchiveSettings archiveSettings(const QString& database) const;
    // Runs `sql` with psql in `database` and returns what it printed, unaligned and without
    // headers ("a|b" a row, one row a line, no final line break); on failure an empty string
    // and the error.
    QString psql(const QString& database, const QString& sql, QString* error);

private:
    struct Outcome {
        bool ok = false;
        QString output; // what it printed on its standard output
        QString error;  // why it failed: its error output, or that it could not run or finish
    };
    // Runs one of the server's programs from its folder (asServer: as `postgres` when root),
    // waiting at most `timeoutMs`.
    Outcome run(const QString& tool, const QStringList& arguments, bool asServer,
                int timeoutMs) const;
    bool startServer(QString* whyNot);
    QStringList clientArguments() const;

    QTemporaryDir m_dir;
    QString m_binFolder;
    int m_port = 0;
    bool m_initialised = false;
    bool m_running = false;
};
