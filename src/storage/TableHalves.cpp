/*
 * Splits one keyed pass over a table between two connections. The caller's connection reads the
 * earlier half. A read-only second connection on a thread of its own reads the later half. Both
 * halves stop through one shared atomic flag. Only the caller's thread talks to Progress, and the
 * count the thread reports is added to the caller's own before `advance` hears it.
 */
#include "storage/TableHalves.h"

#include "storage/Progress.h"
#include "storage/SqliteStatement.h"

#include <QFile>

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>

namespace TableHalves {

namespace {
std::atomic<qint64> rowsForTwo = kRowsForTwo;
}

void SetRowsForTwo(qint64 rows)
{
    rowsForTwo = rows;
}

Status Run(sqlite3* db, const QString& path, const char* table, Progress& progress,
           const Pass& pass, const std::function<void(qint64 rowsRead)>& advance)
{
    std::atomic<bool> stop = false;
    std::atomic<qint64> laterRows = 0;
    // Runs only on the caller's thread, since Progress belongs to the window. The reader's
    // callback below only stores its row count and reads `stop`.
    const KeepGoing answering = [&](qint64 rowsRead) {
        if (advance) {
            advance(rowsRead + laterRows);
        }
        progress.KeepAnswering();
        if (progress.Cancelled()) {
            stop = true;
        }
        return !stop;
    };
    const std::string range = std::string("SELECT min(id), max(id) FROM ") + table;
    SqliteStatement keys(db, range.c_str());
    if (!keys || sqlite3_step(keys.get()) != SQLITE_ROW) {
        return Status::Failed;
    }
    const qint64 first = sqlite3_column_int64(keys.get(), 0);
    const qint64 last = sqlite3_column_int64(keys.get(), 1);
    // The split is judged by the span of keys, not by the rows there. For example, ids 1 to 150000
    // give 150000, which is below 200000, so one pass runs as half 0.
    if (last - first + 1 < rowsForTwo) {
        return pass(db, first, last, 0, answering);
    }
    // For example, first 1 and last 400000 give a middle of 200000. The halves are then 1 to
    // 200000 and 200001 to 400000.
    const qint64 middle = first + (last - first) / 2;
    Status later = Status::Failed;
    std::thread reader([&] {
        sqlite3* own = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &own,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(own, 5000);
            later = pass(own, middle + 1, last, 1, [&](qint64 rowsRead) {
                laterRows = rowsRead;
                return !stop;
            });
        }
        sqlite3_close(own);
    });
    const Status earlier = pass(db, first, middle, 0, answering);
    // A failed or cancelled earlier half sets `stop` so the reader ends soon. Otherwise the join
    // below would wait for a half whose result is thrown away.
    if (earlier != Status::Done) {
        stop = true;
    }
    reader.join();
    if (earlier != Status::Done) {
        return earlier;
    }
    // A file the second connection could not read (a lock it waited for too long) is read
    // here instead.
    return later == Status::Done ? later : pass(db, middle + 1, last, 1, answering);
}

} // namespace TableHalves
