#pragma once

#include "archive/ArchiveTime.h"

#include <QString>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

class Progress;
class RecordQueue;
struct RawRegistration;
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

// Adds an import's registrations to the archive file on a connection and a thread of its
// own, so that the archive's writes run beside the reportTable writes instead of after each
// of them. Its transaction follows the import's: a document the import drops is dropped here
// too, and a stopped import leaves nothing in either. A fault of the archive leaves the
// import alone: the rest is passed over and `error` says why.
class ArchiveRecorder {
public:
    explicit ArchiveRecorder(const ArchiveTarget& target);
    // Rolls back what was not committed.
    ~ArchiveRecorder();
    ArchiveRecorder(const ArchiveRecorder&) = delete;
    ArchiveRecorder& operator=(const ArchiveRecorder&) = delete;

    // Opens the file and begins the transaction; false with the reason in the user's words.
    // The window keeps answering through `progress` whenever the import waits for the archive.
    bool open(Progress& progress, QString* error);
    // A weighing already archived is passed over.
    void record(const RawRegistration& registration);
    void beginDocument();
    void keepDocument();
    void dropDocument();
    // Ends the transaction once the import has read its documents: commits (with the count of
    // the registrations added, in the embedded archive) or rolls back. The commit runs beside
    // reportTable's: should that one fail, the archive still keeps real weighings that a later
    // import finds there.
    void end(bool commit);
    // Waits for the thread while the window answers. False when the archive has not kept the
    // import's registrations.
    bool wait();

    // After `wait`: the registrations newly added, and why none were when that failed.
    qint64 added() const { return m_added; }
    const QString& error() const { return m_error; }

private:
    void handOver();
    void run();
    bool store(const RecordBatch& batch);
    bool insert(const RawRegistration& registration);
    void close(bool commit);
    bool exec(const char* sql);
    bool fail();

    ArchiveTarget m_target;
    sqlite3* m_database = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    ArchiveTime m_time;
    Progress* m_progress = nullptr;
    std::unique_ptr<RecordQueue> m_queue;
    std::unique_ptr<RecordBatch> m_batch; // filled by the import, handed over when full
    std::thread m_thread;
    std::future<void> m_ended;
    std::atomic<bool> m_abandoned = false;
    bool m_committing = false;
    // Written by the thread alone until it has been joined.
    qint64 m_added = 0;
    qint64 m_documentStart = 0;
    QString m_error;
};
