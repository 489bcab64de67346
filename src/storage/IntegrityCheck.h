#pragma once

#include <QString>

struct sqlite3;

// SQLite's own look at a file's pages before the program writes to it: a write (a compaction
// above all, which keeps only what it can read) into a damaged file can lose for good what a
// recovery could still have saved.
namespace IntegrityCheck {

// Runs "PRAGMA quick_check" on an open database: SQLITE_OK when it finds nothing,
// SQLITE_CORRUPT when it finds damage, or SQLite's code when it could not look (a lock held
// elsewhere, a file that is no database). `findings`: its first lines or its error, for support.
int Run(sqlite3* db, QString* findings);

// The support text of a file that holds pages but no table at all: its schema page is
// damaged (a new file of the program's own is empty until its tables are made).
QString NoSchemaFindings(qint64 fileBytes);

} // namespace IntegrityCheck
