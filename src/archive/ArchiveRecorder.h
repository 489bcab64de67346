#pragma once

#include "archive/ArchiveTime.h"

#include <QString>

#include <memory>

class AttachedArchive;
class Connection;
struct RawRegistration;
struct sqlite3;
struct sqlite3_stmt;

// Where an import puts its registrations besides reportTable: nowhere, the embedded archive,
// or the rows waiting for the plant server.
struct ArchiveTarget {
    enum Kind { None, Embedded, Outbox };
    Kind kind = None;
    QString filePath; // the archive file, checked by ArchiveFile::Ensure
};

// Adds registrations to the archive file on the main connection, attached as "archive": in
// the transaction of the reportTable write, so that a rolled back document or a stopped
// import leaves nothing in either. Attach before that transaction begins, detach after it.
class ArchiveRecorder {
public:
    ArchiveRecorder(Connection& connection, const ArchiveTarget& target);
    ~ArchiveRecorder();
    ArchiveRecorder(const ArchiveRecorder&) = delete;
    ArchiveRecorder& operator=(const ArchiveRecorder&) = delete;

    // False with the database's text when the file cannot be attached.
    bool attach(QString* error);
    // A weighing already archived is passed over; false on a database fault (the
    // connection's last error tells which).
    bool record(const RawRegistration& registration);
    // A document's registrations leave the count again when its savepoint is rolled back.
    void beginDocument() { m_documentStart = m_added; }
    void dropDocument() { m_added = m_documentStart; }
    // The registrations newly added by `record`, for the archive's count; call inside the
    // transaction, before it commits.
    bool countAdded();
    qint64 added() const { return m_added; }
    void detach();

private:
    sqlite3* m_database;
    ArchiveTarget m_target;
    std::unique_ptr<AttachedArchive> m_attached;
    sqlite3_stmt* m_insert = nullptr;
    qint64 m_added = 0;
    qint64 m_documentStart = 0;
    ArchiveTime m_time;
};
