#pragma once

#include "registrations/RegistrationSink.h"
#include "storage/Connection.h"
#include "text/KilogramText.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

struct sqlite3_stmt;

// Fills reportTable anew: one transaction and one insert statement for all of it, with a
// savepoint around each document so that a document found broken halfway leaves nothing
// behind. The import writes through it as one of its sinks; the load from the archive
// writes through it directly. Commits and rollbacks of a million rows run aside (Lease::aside)
// while the window keeps answering.
class RegistrationTableWriter : public RegistrationSink {
public:
    explicit RegistrationTableWriter(Connection& connection);
    ~RegistrationTableWriter() override;
    RegistrationTableWriter(const RegistrationTableWriter&) = delete;
    RegistrationTableWriter& operator=(const RegistrationTableWriter&) = delete;

    // Begins the transaction and empties reportTable, calling `between` now and then.
    bool start(const std::function<void()>& between);
    bool insert(const RawRegistration& registration);

    // RegistrationSink: open() is start() with the bar kept at 0 meanwhile.
    bool open(Progress& progress) override;
    bool beginDocument() override { return exec("SAVEPOINT registration_document"); }
    bool rows(std::span<const RawRegistration> registrations) override;
    bool keepDocument() override { return exec("RELEASE registration_document"); }
    bool dropDocument() override;
    bool commit() override;
    // After a fault or a stop: nothing of the write stays, and neither do the rows the
    // rollback brought back, so that reportTable never mixes two imports.
    void abandon() override;
    QString error() const override { return m_error; }
    // The connection's own limit on a text.
    std::size_t maxTextBytes() const override;

    bool failedAlready() const { return !m_error.isEmpty(); }

private:
    // Keeps the connection's first fault in the user's words; false, for `return failed();`.
    bool failed();
    bool clear(const std::function<void()>& between);
    bool exec(const char* sql);
    bool bindText(int index, std::string_view text);
    void finalize();

    Connection::Lease m_database;
    sqlite3_stmt* m_insert = nullptr;
    bool m_inTransaction = false;
    std::string m_separator; // the locale's decimal separator in UTF-8
    char m_kilograms[4][KilogramTexts::kBufferSize];
    QString m_error;
};
