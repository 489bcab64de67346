#pragma once

#include <QString>

// The embedded archive: every registration imported, kept across starts in a SQLite file of
// its own beside the main database. One row per weighing, keyed by its time (ArchiveTime),
// unit code and regId: a weighing downloaded twice is kept once, and a period is one range of
// the key. The unit's datetime text is kept only where the time does not give it back.
// Registrations waiting for the plant server stay in a table of their own until it has them.
namespace ArchiveFile {

inline constexpr const char* kFileName = "Archive.db";
// Version 2 keys a weighing by the unit's own wall-clock time (ArchiveTime); version 1's keys
// are converted on first use (ArchiveMigration). The server's archive has the same versions.
inline constexpr int kVersion = 2;

// The archive's own tables: the version row (with the count of archived registrations,
// kept as they are added and removed: counting twenty million rows takes seconds), the
// archive and the rows waiting for the server.
inline constexpr const char* kVersionTable = "archiveVersion";
inline constexpr const char* kCreateStatements[] = {
    "CREATE TABLE archiveVersion (version INTEGER NOT NULL, registrations INTEGER NOT NULL)",
    "CREATE TABLE registrations (ms INTEGER NOT NULL, scalesCode TEXT NOT NULL, regId INTEGER "
    "NOT NULL, number INTEGER, rawDate TEXT, operatorCode TEXT, operatorName TEXT, packCode "
    "TEXT, packName TEXT, weightGr INTEGER, minGr INTEGER, maxGr INTEGER, tareGr INTEGER, "
    "PRIMARY KEY (ms, scalesCode, regId)) WITHOUT ROWID",
    "CREATE TABLE outbox (ms INTEGER NOT NULL, scalesCode TEXT NOT NULL, regId INTEGER NOT "
    "NULL, number INTEGER, rawDate TEXT, operatorCode TEXT, operatorName TEXT, packCode TEXT, "
    "packName TEXT, weightGr INTEGER, minGr INTEGER, maxGr INTEGER, tareGr INTEGER)",
};

// The stored columns, in the order of both tables.
inline constexpr const char* kColumns =
    "ms, scalesCode, regId, number, rawDate, operatorCode, operatorName, packCode, packName, "
    "weightGr, minGr, maxGr, tareGr";

// How long a connection to the archive file waits for another program's transaction (the
// collector and the console work on one file at once) before it reports the file as busy.
inline constexpr int kBusyTimeoutMs = 5000;

QString path(const QString& dataFolder);

// Makes sure the data folder's archive file is this program's archive of a version it
// knows, creating the file (owner-only) and its tables when missing. A file that is damaged,
// no database, another program's or of a later version is never changed: false, with the
// reason in the user's words.
bool Ensure(const QString& dataFolder, QString* error);

} // namespace ArchiveFile
