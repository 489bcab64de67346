#pragma once

#include <QString>

class QSqlError;
struct sqlite3;

// Database faults in the user's words: what happened to which file and what to do, with the
// database's own text after it for support. The common causes (a lock held by another
// program, a full disk, a read-only file or folder, a file that is no database or is
// damaged, a file that cannot be opened) get their own sentence; anything else a general one.
namespace DatabaseErrors {

// `code` is SQLite's result code (primary or extended); `original` the database's own text.
QString describe(int code, const QString& original, const QString& databasePath);

// The same for the last error of a connection of the C API.
QString describe(sqlite3* db, const QString& databasePath);

// The same for an error reported through Qt's SQL layer.
QString describe(const QSqlError& error, const QString& databasePath);

// SQLite's result code carried by an error of Qt's SQL layer; 0 when it carries none.
int codeOf(const QSqlError& error);

} // namespace DatabaseErrors
