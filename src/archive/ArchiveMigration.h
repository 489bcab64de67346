#pragma once

#include <QString>

struct sqlite3;
struct pg_conn;

// Brings an archive of version 1 to version 2. Version 1 keyed a weighing by the instant its
// text named in the time zone of the console that wrote it, so that consoles in two zones kept
// every weighing twice; version 2 keys it by the unit's own wall-clock time (ArchiveTime). The
// zone an old row was written in is not recorded: the migrating console's own zone is the best
// knowledge there is. Rows that kept the unit's text are read again from it; rows that come to
// the same key are kept once. Each store is converted in one transaction, or not at all.
namespace ArchiveMigration {

// The version of an open archive file after bringing it up to date (-1 with the reason in the
// user's words when that failed; the file is then as it was). A file another console converted
// meanwhile is left alone.
int upgradeFile(sqlite3* db, const QString& path, QString* error);

// The same for the server, inside the caller's transaction (which holds the schema lock): the
// version afterwards, or -1 with the server's own text in PQerrorMessage. `note`: for the log
// once the caller has committed.
int upgradeServer(pg_conn* pg, const QString& serverName, QString* note);

} // namespace ArchiveMigration
