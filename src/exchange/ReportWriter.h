#pragma once

#include "exchange/KilogramText.h"

#include <QString>

#include <functional>
#include <string>

class Connection;
class Progress;
struct RawRegistration;
struct sqlite3;
struct sqlite3_stmt;

// Runs statements of a long write on a thread of their own while this one keeps the window
// answering: committing or rolling back a million rows is one call that takes longer than
// the window may freeze. The connection is not used here meanwhile; SQLite built for
// serialized use would make any such use wait rather than break.
bool WhileAnswering(Progress& progress, const std::function<bool()>& work);

// Fills reportTable anew: one transaction and one insert statement for all of it, with a
// savepoint around each document so that a document found broken halfway leaves nothing
// behind. The import and the load from the archive both write through it.
class ReportWriter {
public:
    explicit ReportWriter(Connection& connection);
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // Begins the transaction and empties reportTable, calling `between` now and then.
    bool start(const std::function<void()>& between);

    bool beginDocument() { return exec("SAVEPOINT registration_document"); }
    bool keepDocument() { return exec("RELEASE registration_document"); }
    bool dropDocument(Progress& progress);

    bool insert(const RawRegistration& registration);

    bool commit(Progress& progress);

    // After a fault or a stop: nothing of the write stays, and neither do the rows the
    // rollback brought back, so that reportTable never mixes two imports.
    void abandon(Progress& progress);

    const QString& error() const { return m_error; }
    bool failedAlready() const { return !m_error.isEmpty(); }

private:
    // Keeps the connection's first fault in the user's words; false, for `return failed();`.
    bool failed();
    bool clear(const std::function<void()>& between);
    bool exec(const char* sql);
    void bindText(int index, std::string_view text);
    void finalize();

    Connection& m_connection;
    sqlite3* m_database;
    sqlite3_stmt* m_insert = nullptr;
    bool m_inTransaction = false;
    std::string m_separator; // the locale's decimal separator in UTF-8
    char m_kilograms[4][KilogramTexts::kBufferSize];
    QString m_error;
};
