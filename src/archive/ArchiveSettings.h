#pragma once

#include <QString>

class Connection;

// Where the archive is kept: the embedded file (the default) or a plant's PostgreSQL server.
// Kept in the main database; the server's password never is: it comes from the user's
// ~/.pgpass (read by the PostgreSQL client itself) or is typed for this run only.
struct ArchiveSettings {
    bool onServer = false;
    QString host;
    int port = 5432;
    QString database;
    QString user;

    // The stored settings; the defaults when none are stored or they cannot be read.
    static ArchiveSettings load(Connection& connection, QString* error = nullptr);
    bool save(Connection& connection, QString* error) const;

    // "host:port/database" for messages.
    QString serverName() const;
};
