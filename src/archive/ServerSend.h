#pragma once

#include "storage/Outcome.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

class Progress;
struct pg_cancel;
struct pg_conn;
struct sqlite3;

// One send of an archive file's waiting rows (its outbox) over an open server connection (a
// ServerSession's, which limits how long a statement waits for a lock and runs). A
// batch is copied straight into the server's table, or where some of it is there already,
// into a session table and merged with "ON CONFLICT DO NOTHING", so that consoles sending the
// same weighings at once keep one copy. A row leaves the waiting list only once the server has
// confirmed it, and by its key: another console's rows added meanwhile stay. A row the server
// cannot store (a character its encoding lacks) is held back alone, a batch the server's time
// limit cuts off is sent in halves, and "Отмена" stops even a call the server keeps waiting.
class ServerSend {
public:
    // How much one batch holds and how much of it one call of the client library carries:
    // that call takes its size as an int, so a batch is handed over in pieces.
    struct Limits {
        int batchRows = 100000;
        qint64 batchBytes = qint64(64) << 20;
        int pieceBytes = 16 << 20;
    };
    // error: why some are still waiting (not a stop by the user).
    struct Result : Outcome {
        qint64 sent = 0;    // rows taken off the waiting list
        qint64 added = 0;   // rows new to the server, in the transactions it committed
        qint64 waiting = 0; // rows still waiting afterwards
        // The error says why (the server's answer, the file's fault), not that the server
        // could not be reached.
        bool explained = false;
    };

    ServerSend(pg_conn* pg, const QString& archivePath, const QString& serverName,
               const Limits& limits);
    ~ServerSend();
    ServerSend(const ServerSend&) = delete;
    ServerSend& operator=(const ServerSend&) = delete;

    Result run(Progress& progress);

private:
    struct Row;
    struct Failure;
    using Rows = std::vector<Row>;

    // Server and file calls away from the waiting thread, which meanwhile passes on "Отмена".
    template <typename Work> bool aside(Progress& progress, Work work);
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    bool readBatch(Rows& rows, QString* error);
    bool sendRange(Rows& rows, std::size_t begin, std::size_t end);
    bool attempt(const Rows& rows, std::size_t begin, std::size_t end, Failure* failure);
    bool copy(const char* sql, const Rows& rows, std::size_t begin, std::size_t end,
              Failure* failure);
    bool exec(const char* sql, Failure* failure, qint64* count = nullptr);
    bool removeSent(const Rows& rows, const Ranges& ranges, QString* error);
    void holdBack(const Row& row, const Failure& failure);
    QString refusal(const Failure& failure) const;
    QString heldBackText() const;

    pg_conn* m_pg;
    pg_cancel* m_cancel;
    sqlite3* m_local = nullptr;
    QString m_archivePath;
    QString m_serverName;
    Limits m_limits;
    std::atomic<int> m_batchRows; // halved by a batch that timed out, read by the next one's read
    Ranges m_confirmed;           // of the batch being sent, what the server confirmed
    bool m_direct = true;         // until a batch finds some of its rows on the server already
    std::atomic<bool> m_cancelAsked{false};
    long long m_after = 0; // the last rowid read
    // What this send found, on the thread aside.
    qint64 m_removed = 0;
    qint64 m_added = 0; // rows new to the server, in transactions it committed
    qint64 m_held = 0;
    QStringList m_heldRows;
    QString m_heldReason;
    QString m_error;
    bool m_explained = false;
};

// One field of COPY's text format: the escapes it knows. A NUL cannot be stored in a server
// text and is left out.
void AppendCopyText(std::string& line, const unsigned char* text, int size);
