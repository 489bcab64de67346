/*
 * Writes imported registrations into an archive file or its outbox on a separate thread, inside
 * one transaction that open() begins. The import thread fills RecordBatch objects with rows and
 * document marks and pushes full batches onto RecordQueue. run() on the writer thread stores the
 * batches in order until one carries Commit or Rollback, and then close() ends the transaction.
 * Document marks map onto a savepoint, so a dropped document's rows and count are taken back.
 * finish() waits for the writer and tells whether all was committed without a fault.
 */
#include "archive/ArchiveRecorder.h"

#include "archive/ArchiveFile.h"
#include "archive/FileSummary.h"
#include "archive/RecordQueue.h"
#include "storage/DatabaseErrors.h"
#include "storage/SqliteStatement.h"

#include <QFile>

#include <sqlite3.h>

namespace {

// OR IGNORE skips a row whose key already exists, and sqlite3_changes then reports 0 added.
constexpr const char* kArchiveInsert =
    "INSERT OR IGNORE INTO registrations (ms, scalesCode, regId, number, rawDate, "
    "operatorCode, operatorName, packCode, packName, weightGr, minGr, maxGr, tareGr) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
constexpr const char* kOutboxInsert =
    "INSERT INTO outbox (ms, scalesCode, regId, number, rawDate, operatorCode, "
    "operatorName, packCode, packName, weightGr, minGr, maxGr, tareGr) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

bool bindText(sqlite3_stmt* statement, int index, std::string_view text)
{
    // SQLITE_STATIC does not copy, so the text must outlive the step, which insert() takes before
    // returning. Empty text is bound as "" because a null pointer would bind NULL.
    return sqlite3_bind_text64(statement, index, text.empty() ? "" : text.data(), text.size(),
                               SQLITE_STATIC, SQLITE_UTF8) == SQLITE_OK;
}

} // namespace

ArchiveRecorder::ArchiveRecorder(const ArchiveTarget& target) : m_target(target) {}

ArchiveRecorder::~ArchiveRecorder()
{
    // Queues a rollback if the import never ended, so the writer reaches close(). The writer is
    // released before the statement and connection it uses.
    end(false);
    m_writing.reset();
    sqlite3_finalize(m_insert);
    sqlite3_close(m_database);
}

bool ArchiveRecorder::open(Progress&)
{
    const QByteArray name = QFile::encodeName(m_target.filePath);
    // BEGIN IMMEDIATE takes the write lock now, waiting up to the busy timeout, so a locked file
    // fails here rather than at the first insert.
    const bool ok =
        sqlite3_open_v2(name.constData(), &m_database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK &&
        sqlite3_busy_timeout(m_database, ArchiveFile::kBusyTimeoutMs) == SQLITE_OK &&
        exec("BEGIN IMMEDIATE") &&
        sqlite3_prepare_v2(m_database,
                           m_target.kind == ArchiveTarget::Outbox ? kOutboxInsert : kArchiveInsert,
                           -1, &m_insert, nullptr) == SQLITE_OK;
    if (!ok) {
        return fail();
    }
    // Passing -1 only reads SQLite's length limit.
    m_maxTextBytes = static_cast<std::size_t>(sqlite3_limit(m_database, SQLITE_LIMIT_LENGTH, -1));
    m_queue = std::make_unique<RecordQueue>();
    m_batch = std::make_unique<RecordBatch>();
    // The writer starts only once the transaction, statement, queue and batch exist.
    m_writing = std::make_unique<Aside<void>>([this] { run(); });
    return true;
}

bool ArchiveRecorder::rows(std::span<const RawRegistration> registrations)
{
    // After end() m_batch is null, so later rows and marks are ignored.
    if (m_batch) {
        for (const RawRegistration& registration : registrations) {
            m_batch->add(registration);
            if (m_batch->full()) {
                handOver();
            }
        }
    }
    return true;
}

bool ArchiveRecorder::beginDocument()
{
    if (m_batch) {
        m_batch->addMark(RecordBatch::BeginDocument);
    }
    return true;
}

bool ArchiveRecorder::keepDocument()
{
    if (m_batch) {
        m_batch->addMark(RecordBatch::KeepDocument);
    }
    return true;
}

bool ArchiveRecorder::dropDocument()
{
    if (m_batch) {
        m_batch->addMark(RecordBatch::DropDocument);
    }
    return true;
}

bool ArchiveRecorder::commit()
{
    end(true);
    return true;
}

void ArchiveRecorder::abandon()
{
    end(false);
}

void ArchiveRecorder::end(bool commit)
{
    if (!m_batch) {
        return;
    }
    // Rows of a stopped import need not be written only to be rolled back.
    m_abandoned = !commit;
    // Read by finish(): only a commit request can report success.
    m_committing = commit;
    m_batch->end = commit ? RecordBatch::Commit : RecordBatch::Rollback;
    // Moving the batch away makes a second end() return early.
    m_queue->push(std::move(m_batch));
}

bool ArchiveRecorder::finish()
{
    if (!m_writing) {
        // Without a successful open() there is no writer to wait for.
        return false;
    }
    m_writing->wait();
    return m_committing && m_error.isEmpty();
}

void ArchiveRecorder::handOver()
{
    m_queue->push(std::move(m_batch));
    m_batch = std::make_unique<RecordBatch>();
}

// The archive's thread: stores batch after batch until the one that ends the transaction.
// After a fault it only takes the batches, so that the import never waits for it.
void ArchiveRecorder::run()
{
    bool storing = true;
    for (;;) {
        const std::unique_ptr<RecordBatch> batch = m_queue->pop();
        // Once `storing` is false, store() is no longer called, but batches are still popped until
        // the ending batch arrives.
        storing = storing && !m_abandoned && store(*batch);
        if (batch->end != RecordBatch::Open) {
            // Commits only when every batch was stored and the last one asks for Commit.
            close(storing && batch->end == RecordBatch::Commit);
            return;
        }
    }
}

bool ArchiveRecorder::store(const RecordBatch& batch)
{
    for (std::size_t index = 0; index < batch.entries.size(); ++index) {
        bool ok = true;
        switch (batch.entries[index].mark) {
        case RecordBatch::Row: ok = insert(batch.registration(index)); break;
        case RecordBatch::BeginDocument:
            // With m_added at 120 when a document begins and 8 rows added in it, KeepDocument
            // records 8, while DropDocument resets m_added to 120.
            m_documentStart = m_added;
            ok = exec("SAVEPOINT archive_document");
            break;
        case RecordBatch::KeepDocument:
            m_addedByDocument.push_back(m_added - m_documentStart);
            ok = exec("RELEASE archive_document");
            break;
        case RecordBatch::DropDocument:
            m_added = m_documentStart;
            // ROLLBACK TO leaves the savepoint open, so RELEASE must follow to remove it.
            ok = exec("ROLLBACK TO archive_document") && exec("RELEASE archive_document");
            break;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool ArchiveRecorder::insert(const RawRegistration& registration)
{
    const std::string_view date = registration.text(RawRegistration::Date);
    // Text that m_time cannot read gives ArchiveTime::kNoTime, which is stored as the key but
    // noted for no day.
    const qint64 milliseconds = m_time.read(date);
    // A value that cannot be bound would be stored as NULL: the write fails instead.
    bool bound =
        sqlite3_bind_int64(m_insert, 1, milliseconds) == SQLITE_OK &&
        bindText(m_insert, 2, registration.text(RawRegistration::ScalesCode)) &&
        sqlite3_bind_int(m_insert, 3, registration.number(RawRegistration::RegId)) == SQLITE_OK &&
        sqlite3_bind_int(m_insert, 4, registration.number(RawRegistration::Number)) == SQLITE_OK;
    // The unit's own text is kept only where the time does not give it back.
    if (m_time.givesBack(date, milliseconds)) {
        bound = bound && sqlite3_bind_null(m_insert, 5) == SQLITE_OK;
    } else {
        bound = bound && bindText(m_insert, 5, date);
    }
    bound =
        bound && bindText(m_insert, 6, registration.text(RawRegistration::OperatorCode)) &&
        bindText(m_insert, 7, registration.text(RawRegistration::OperatorName)) &&
        bindText(m_insert, 8, registration.text(RawRegistration::PackCode)) &&
        bindText(m_insert, 9, registration.text(RawRegistration::PackName)) &&
        sqlite3_bind_int(m_insert, 10, registration.number(RawRegistration::WeightGr)) ==
            SQLITE_OK &&
        sqlite3_bind_int(m_insert, 11, registration.number(RawRegistration::MinGr)) == SQLITE_OK &&
        sqlite3_bind_int(m_insert, 12, registration.number(RawRegistration::MaxGr)) == SQLITE_OK &&
        sqlite3_bind_int(m_insert, 13, registration.number(RawRegistration::TareGr)) == SQLITE_OK;
    if (!bound) {
        return fail();
    }
    const int status = sqlite3_step(m_insert);
    // Reset right after the step, so the statement can be bound again even when the step failed.
    sqlite3_reset(m_insert);
    if (status != SQLITE_DONE) {
        return fail();
    }
    // This is 0 when OR IGNORE skipped a duplicate, which is then neither counted nor noted for
    // its day.
    const int added = sqlite3_changes(m_database);
    m_added += added;
    if (added > 0 && milliseconds != ArchiveTime::kNoTime) {
        noteDay(DaySummary::dayOf(milliseconds));
    }
    return true;
}

void ArchiveRecorder::noteDay(qint64 day)
{
    // The newest day goes last: a document's registrations mostly share a day.
    if (m_days.empty() || m_days.back() != day) {
        // With m_days holding {3, 5}, day 3 gives {5, 3}, and each day stays listed once.
        std::erase(m_days, day);
        m_days.push_back(day);
    }
}

// Commits with the count of the rows added, or rolls everything back.
void ArchiveRecorder::close(bool commit)
{
    // Only the embedded file keeps a registration count and gets the touched days passed to
    // FileSummary::Forget.
    if (commit && m_target.kind == ArchiveTarget::Embedded && m_added > 0) {
        SqliteStatement update(m_database, "UPDATE archiveVersion SET registrations = "
                                           "registrations + ?1");
        if (update) {
            sqlite3_bind_int64(update.get(), 1, m_added);
        }
        // A statement that failed to prepare or step goes through fail(), which records the reason
        // and turns the commit into a rollback.
        commit = (update && sqlite3_step(update.get()) == SQLITE_DONE &&
                  FileSummary::Forget(m_database, m_days)) ||
                 fail();
    }
    if (commit && exec("COMMIT")) {
        return;
    }
    // After some faults the database has rolled back already: this one has nothing to say.
    sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
    // Cleared so that rolled-back rows are no longer counted as added.
    m_added = 0;
    m_addedByDocument.clear();
    m_days.clear();
}

bool ArchiveRecorder::exec(const char* sql)
{
    // Failing statements report through fail(), so the first fault's description is kept.
    return sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail();
}

bool ArchiveRecorder::fail()
{
    // Only the first fault is described, and later ones leave m_error as it is.
    if (m_error.isEmpty()) {
        m_error = DatabaseErrors::describe(m_database, m_target.filePath);
    }
    return false;
}
