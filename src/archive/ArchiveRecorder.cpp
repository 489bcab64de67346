#include "archive/ArchiveRecorder.h"

#include "archive/AttachedArchive.h"
#include "exchange/RegistrationPieces.h"
#include "storage/Connection.h"

#include <sqlite3.h>

namespace {

constexpr const char* kArchiveInsert =
    "INSERT OR IGNORE INTO archive.registrations (ms, scalesCode, regId, number, rawDate, "
    "operatorCode, operatorName, packCode, packName, weightGr, minGr, maxGr, tareGr) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
constexpr const char* kOutboxInsert =
    "INSERT INTO archive.outbox (ms, scalesCode, regId, number, rawDate, operatorCode, "
    "operatorName, packCode, packName, weightGr, minGr, maxGr, tareGr) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

void bindText(sqlite3_stmt* statement, int index, std::string_view text)
{
    sqlite3_bind_text64(statement, index, text.empty() ? "" : text.data(), text.size(),
                        SQLITE_STATIC, SQLITE_UTF8);
}

} // namespace

ArchiveRecorder::ArchiveRecorder(Connection& connection, const ArchiveTarget& target)
    : m_database(connection.sqliteHandle()), m_target(target)
{
}

ArchiveRecorder::~ArchiveRecorder()
{
    detach();
}

bool ArchiveRecorder::attach(QString* error)
{
    m_attached = std::make_unique<AttachedArchive>(m_database, m_target.filePath);
    const bool ok = m_attached->attached() &&
                    sqlite3_prepare_v2(m_database,
                                       m_target.kind == ArchiveTarget::Outbox ? kOutboxInsert
                                                                              : kArchiveInsert,
                                       -1, &m_insert, nullptr) == SQLITE_OK;
    if (!ok) {
        *error = m_attached->attached() ? QString::fromUtf8(sqlite3_errmsg(m_database))
                                        : m_attached->error();
        detach();
    }
    return ok;
}

bool ArchiveRecorder::record(const RawRegistration& registration)
{
    const std::string_view date = registration.text(RawRegistration::Date);
    const qint64 milliseconds = m_time.read(date);
    sqlite3_bind_int64(m_insert, 1, milliseconds);
    bindText(m_insert, 2, registration.text(RawRegistration::ScalesCode));
    sqlite3_bind_int(m_insert, 3, registration.number(RawRegistration::RegId));
    sqlite3_bind_int(m_insert, 4, registration.number(RawRegistration::Number));
    // The unit's own text is kept only where the time does not give it back.
    if (m_time.givesBack(date, milliseconds)) {
        sqlite3_bind_null(m_insert, 5);
    } else {
        bindText(m_insert, 5, date);
    }
    bindText(m_insert, 6, registration.text(RawRegistration::OperatorCode));
    bindText(m_insert, 7, registration.text(RawRegistration::OperatorName));
    bindText(m_insert, 8, registration.text(RawRegistration::PackCode));
    bindText(m_insert, 9, registration.text(RawRegistration::PackName));
    sqlite3_bind_int(m_insert, 10, registration.number(RawRegistration::WeightGr));
    sqlite3_bind_int(m_insert, 11, registration.number(RawRegistration::MinGr));
    sqlite3_bind_int(m_insert, 12, registration.number(RawRegistration::MaxGr));
    sqlite3_bind_int(m_insert, 13, registration.number(RawRegistration::TareGr));
    const int status = sqlite3_step(m_insert);
    sqlite3_reset(m_insert);
    if (status != SQLITE_DONE) {
        return false;
    }
    m_added += sqlite3_changes(m_database);
    return true;
}

bool ArchiveRecorder::countAdded()
{
    if (m_target.kind != ArchiveTarget::Embedded || m_added == 0) {
        return true;
    }
    sqlite3_stmt* update = nullptr;
    bool ok = sqlite3_prepare_v2(m_database,
                                 "UPDATE archive.archiveVersion SET registrations = "
                                 "registrations + ?1",
                                 -1, &update, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int64(update, 1, m_added);
        ok = sqlite3_step(update) == SQLITE_DONE;
    }
    sqlite3_finalize(update);
    return ok;
}

void ArchiveRecorder::detach()
{
    if (m_insert != nullptr) {
        sqlite3_finalize(m_insert);
        m_insert = nullptr;
    }
    m_attached.reset();
}
