#pragma once

#include "archive/ArchiveTime.h"
#include "registrations/RegistrationSink.h"
#include "storage/Aside.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class RecordQueue;
struct RecordBatch;
struct sqlite3;
struct sqlite3_stmt;

// Where an import puts its registrations besides reportTable: nowhere, the embedded archive,
// or the rows waiting for the plant server.
struct ArchiveTarget {
    enum Kind { None, Embedded, Outbox };
    Kind kind = None;
    QString filePath; // the archive file, checked by ArchiveFile::Ensure
};

// An import's sink into the archive file, on a connection and a thread of its own, so that
// the archive's writes run beside the other sinks' instead of after each of them. Its
// transaction follows the import's: a document the import drops is dropped here too, and a
// stopped import leaves nothing. A fault on its thread is kept for finish(): the rest of the
// import is passed over here, and the import goes on without waiting for the archive.
class ArchiveRecorder : public RegistrationSink {
public:
    explicit ArchiveRecorder(const ArchiveTarget& target);
    // Rolls back what was not committed.
    ~ArchiveRecorder() override;
    ArchiveRecorder(const ArchiveRecorder&) = delete;
    ArchiveRecorder& operator=(const ArchiveRecorder&) = delete;

    // Opens the file and begins the transaction.
    bool open(Progress& progress) override;
    // A weighing already archived is passed over.
    bool rows(std::span<const RawRegistration> registrations) override;
    bool beginDocument() override;
    bool keepDocument() override;
    bool dropDocument() override;
    // Commits (with the count of the registrations added, in the embedded archive) on the
    // archive's thread, beside the other sinks' commits.
    bool commit() override;
    void abandon() override;
    // Waits for the archive's thread. False when the archive has not kept the import.
    bool finish() override;
    QString error() const override { return m_error; }
    // The archive connection's own limit on a text, read when it opened.
    std::size_t maxTextBytes() const override { return m_maxTextBytes; }

    // After finish(): the registrations newly added, in all and by document kept (in the
    // order of the documents).
    qint64 added() const { return m_added; }
    const std::vector<qint64>& addedByDocument() const { return m_addedByDocument; }

private:
    void end(bool commit);
    void handOver();
    void run();
    bool store(const RecordBatch& batch);
    bool insert(const RawRegistration& registration);
    void close(bool commit);
    bool exec(const char* sql);
    bool fail();
    void noteDay(qint64 day);

    ArchiveTarget m_target;
    sqlite3* m_database = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    ArchiveTime m_time;
    std::unique_ptr<RecordQueue> m_queue;
    std::unique_ptr<RecordBatch> m_batch;   // filled by the import, handed over when full
    std::unique_ptr<Aside<void>> m_writing; // the archive's thread
    std::atomic<bool> m_abandoned = false;
    bool m_committing = false;
    // Written by the thread alone until it has been joined.
    qint64 m_added = 0;
    qint64 m_documentStart = 0;
    std::vector<qint64> m_addedByDocument;
    std::vector<qint64> m_days; // the days registrations were added to (DaySummary)
    std::size_t m_maxTextBytes = RawRegistration::kMaxTextBytes;
    QString m_error;
};
