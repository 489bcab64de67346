#pragma once

#include <QString>

// The schema step: makes sure the database file exists and holds all seven tables.
struct SchemaResult {
    bool opened = false; // false: the file could not be opened at all (a start-up error)
    QString openError;   // the reason when not opened
    // 0 when every step ran; otherwise the failed step: -1 packTable, -2 operatorTable,
    // -3 reportTable, -4 scales, -6 reportScales, -7 reportOperators, -8 reportGoods
    // (the latest failure of the last five stands).
    int outcome = 0;
};

// Opens folder + "Kvarnel.db" on a connection of its own (SQLite creates a missing file),
// creates every missing table with its fixed statement and closes the connection again.
// A table whose name differs only in letter case counts as existing; existing tables are
// never changed. A file that holds pages but no table at all is damaged, not new: it is not
// written to, and not opened (the reason in openError).
SchemaResult EnsureSchema(const QString& folder);

// The seven creation statements, in the order the schema step runs them.
struct TableStatement {
    const char* name;
    const char* createSql;
    int failureOutcome;
};
extern const TableStatement kTableStatements[7];

// The tables the console adds for itself (the goods' nominal quantities, where the archive
// is kept, what the collector is to do), made after the seven in the same way; their outcome
// is not part of the schema step's.
extern const TableStatement kOwnTableStatements[4];
