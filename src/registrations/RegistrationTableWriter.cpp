/*
 * Writes registrations into reportTable inside one transaction that start() opens: earlier rows
 * are deleted in slices, and one prepared insert is reused for every row. Each document sits in a
 * savepoint that keepDocument releases and dropDocument rolls back. commit() and abandon()
 * finalize the insert first, then run their ending statement through Lease::aside. m_error holds
 * only the first fault, recorded by failed(), which each failing step returns.
 */
#include "registrations/RegistrationTableWriter.h"

#include "registrations/RawRegistration.h"
#include "storage/Progress.h"

#include <QLocale>

#include <sqlite3.h>

namespace {

constexpr const char* kInsertSql =
    "INSERT INTO reportTable (regId, number, datetime, scalesCode, operatorCode, operatorName, "
    "packCode, packName, weightGr, minGr, maxGr, tareGr, weightKg, minKg, maxKg, tareKg) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

} // namespace

// The separator is read from the locale once, for every kilogram text this writer formats.
RegistrationTableWriter::RegistrationTableWriter(Connection& connection)
    : m_database(connection.lease()), m_separator(QLocale().decimalPoint().toStdString())
{
}

RegistrationTableWriter::~RegistrationTableWriter()
{
    finalize();
}

bool RegistrationTableWriter::open(Progress& progress)
{
    return start([&progress] { progress.AdvanceProgress(0); });
}

bool RegistrationTableWriter::start(const std::function<void()>& between)
{
    if (!m_database) {
        return failed();
    }
    if (!exec("BEGIN")) {
        return false;
    }
    // Set right after BEGIN so that abandon() rolls back even when the clear or the prepare below
    // fails.
    m_inTransaction = true;
    if (!clear(between)) {
        return false;
    }
    if (sqlite3_prepare_v2(m_database.get(), kInsertSql, -1, &m_insert, nullptr) != SQLITE_OK) {
        return failed();
    }
    return true;
}

bool RegistrationTableWriter::dropDocument()
{
    return m_database.aside([this] {
        // ROLLBACK TO undoes the document's rows but leaves the savepoint open, so RELEASE must
        // follow to end it; the outer transaction goes on.
        return exec("ROLLBACK TO registration_document") && exec("RELEASE registration_document");
    });
}

bool RegistrationTableWriter::rows(std::span<const RawRegistration> registrations)
{
    for (const RawRegistration& registration : registrations) {
        if (!insert(registration)) {
            return false;
        }
    }
    return true;
}

bool RegistrationTableWriter::insert(const RawRegistration& registration)
{
    using Field = RawRegistration::Field;
    // A value that cannot be bound (a text longer than the database takes) would be stored as
    // NULL: the registration is not stored at all and the write fails with the reason.
    bool bound =
        sqlite3_bind_int(m_insert, 1, registration.number(RawRegistration::RegId)) == SQLITE_OK &&
        sqlite3_bind_int(m_insert, 2, registration.number(RawRegistration::Number)) == SQLITE_OK;
    // In the order of parameters 3 to 8 in kInsertSql.
    const Field texts[] = {RawRegistration::Date,         RawRegistration::ScalesCode,
                           RawRegistration::OperatorCode, RawRegistration::OperatorName,
                           RawRegistration::PackCode,     RawRegistration::PackName};
    for (int index = 0; index < 6 && bound; ++index) {
        bound = bindText(3 + index, registration.text(texts[index]));
    }
    if (!bound) {
        return failed();
    }
    const Field weights[] = {RawRegistration::WeightGr, RawRegistration::MinGr,
                             RawRegistration::MaxGr, RawRegistration::TareGr};
    for (int index = 0; index < 4; ++index) {
        const qint32 grams = registration.number(weights[index]);
        // Each weight has its own buffer: SQLITE_STATIC binds are read only at sqlite3_step, so
        // one shared buffer would leave all four columns with the last text.
        const std::size_t length = KilogramTexts::Format(grams, m_separator, m_kilograms[index]);
        // Grams take parameters 9 to 12, their kilogram texts 13 to 16.
        if (sqlite3_bind_int(m_insert, 9 + index, grams) != SQLITE_OK ||
            sqlite3_bind_text(m_insert, 13 + index, m_kilograms[index], static_cast<int>(length),
                              SQLITE_STATIC) != SQLITE_OK) {
            return failed();
        }
    }
    const int status = sqlite3_step(m_insert);
    // Reset whether or not the step succeeded, so the statement can run again for the next
    // registration.
    sqlite3_reset(m_insert);
    return status == SQLITE_DONE || failed();
}

bool RegistrationTableWriter::commit()
{
    finalize();
    // When COMMIT fails, m_inTransaction stays set, so a later abandon() still rolls back.
    if (!m_database.aside([this] { return exec("COMMIT"); })) {
        return false;
    }
    m_inTransaction = false;
    return true;
}

void RegistrationTableWriter::abandon()
{
    finalize();
    if (!m_database) {
        return;
    }
    m_database.aside([this] {
        // ROLLBACK is sent only while a transaction is still open on the connection, since a
        // failed statement can already have ended it.
        if (m_inTransaction && sqlite3_get_autocommit(m_database.get()) == 0) {
            sqlite3_exec(m_database.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
        // Runs in autocommit after the rollback, so it also removes the earlier rows the rollback
        // brought back.
        sqlite3_exec(m_database.get(), "DELETE FROM reportTable", nullptr, nullptr, nullptr);
    });
    m_inTransaction = false;
}

bool RegistrationTableWriter::failed()
{
    if (m_error.isEmpty()) {
        m_error = m_database.describeError();
    }
    return false;
}

// The rows of an earlier import go a slice at a time, `between` called after each: a
// million of them take a second to delete in one statement, time the window would not
// answer in.
bool RegistrationTableWriter::clear(const std::function<void()>& between)
{
    static constexpr int kClearRows = 50000;
    sqlite3_stmt* slice = nullptr;
    if (sqlite3_prepare_v2(m_database.get(),
                           "DELETE FROM reportTable WHERE id <= (SELECT id FROM reportTable "
                           "ORDER BY id LIMIT 1 OFFSET ?1)",
                           -1, &slice, nullptr) != SQLITE_OK) {
        return failed();
    }
    // OFFSET kClearRows - 1 selects the 50000th lowest id, so each step deletes 50000 rows.
    sqlite3_bind_int(slice, 1, kClearRows - 1);
    // A slice deletes nothing once fewer rows are left than it holds.
    int status = SQLITE_DONE;
    // Stops when a step fails or changes no rows; `between` runs after each full slice.
    while ((status = sqlite3_step(slice)) == SQLITE_DONE && sqlite3_changes(m_database.get()) > 0) {
        sqlite3_reset(slice);
        between();
    }
    sqlite3_finalize(slice);
    if (status != SQLITE_DONE) {
        return failed();
    }
    // The rows still left, fewer than one slice, go in one statement.
    return exec("DELETE FROM reportTable");
}

bool RegistrationTableWriter::exec(const char* sql)
{
    return sqlite3_exec(m_database.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK || failed();
}

bool RegistrationTableWriter::bindText(int index, std::string_view text)
{
    // An empty text, never NULL: a member that is missing reads as "".
    return sqlite3_bind_text64(m_insert, index, text.empty() ? "" : text.data(), text.size(),
                               SQLITE_STATIC, SQLITE_UTF8) == SQLITE_OK;
}

std::size_t RegistrationTableWriter::maxTextBytes() const
{
    if (!m_database) {
        return RegistrationSink::maxTextBytes();
    }
    // A new value of -1 reads the limit without changing it.
    return static_cast<std::size_t>(sqlite3_limit(m_database.get(), SQLITE_LIMIT_LENGTH, -1));
}

void RegistrationTableWriter::finalize()
{
    // Guarded so that the destructor can run it again after commit() or abandon().
    if (m_insert != nullptr) {
        sqlite3_finalize(m_insert);
        m_insert = nullptr;
    }
}
