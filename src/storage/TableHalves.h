#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class Progress;
struct sqlite3;

// One pass over a large table in key order on two processors: the rows of the later half of
// its keys read by a connection of their own on a thread of their own while the caller's
// connection reads the earlier half. The caller joins the halves in order.
namespace TableHalves {

enum class Status { Done, Failed, Cancelled };

// Keys `first` to `last` of the half `half` (0, then 1). A pass starts its half afresh (it may
// be run again on the caller's connection should the other one fail) and tells `keepGoing`
// now and then how many rows of its half it has read.
using KeepGoing = std::function<bool(qint64 rowsRead)>;
using Pass = std::function<Status(sqlite3* db, qint64 first, qint64 last, int half,
                                  const KeepGoing& keepGoing)>;

// Below this many rows the thread is not worth it: one pass over the whole table, half 0.
inline constexpr qint64 kRowsForTwo = 200000;
// Tests set it lower, to see two halves join as one pass.
void SetRowsForTwo(qint64 rows);

// `table` of the database file `path` that `db` has open, keyed by its `id`. The window
// answers and may stop the pass through `progress`; `advance`, when given, hears how many
// rows of both halves have been read.
Status Run(sqlite3* db, const QString& path, const char* table, Progress& progress,
           const Pass& pass, const std::function<void(qint64 rowsRead)>& advance = {});

} // namespace TableHalves
