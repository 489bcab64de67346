#pragma once

#include "reports/GroupStatistics.h"
#include "storage/Outcome.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class Progress;
struct sqlite3;

// The report figures of each day of the archive file, kept beside its registrations: a month's
// report reads some thousands of these rows instead of millions of registrations. A day's rows
// are built from its registrations the first time a report asks for it, and an import that adds
// to a day forgets them in its own transaction, so that they are never behind the registrations.
// The work times count real seconds across clock changes, as the reports do in the console's
// time zone: rows built in another zone are built again.
namespace DaySummary {

// Made in every archive file; a file without them has every day still to build.
inline constexpr const char* kCreateStatements[] = {
    // The days whose rows are built, and in which time zone.
    "CREATE TABLE IF NOT EXISTS summaryDays (day INTEGER PRIMARY KEY, zone TEXT NOT NULL)",
    // A unit's figures of a day for an operator and a goods code, for a goods code whatever the
    // operator (operatorCode NULL) and for an operator whatever the goods (packCode NULL).
    "CREATE TABLE IF NOT EXISTS daySummary (day INTEGER NOT NULL, scalesCode TEXT NOT NULL, "
    "operatorCode TEXT, packCode TEXT, count INTEGER NOT NULL, sumGr INTEGER NOT NULL, "
    "under INTEGER NOT NULL, over INTEGER NOT NULL, workSeconds INTEGER NOT NULL, "
    "firstStamp INTEGER, lastStamp INTEGER)",
    "CREATE INDEX IF NOT EXISTS daySummaryByDay ON daySummary (day)",
};

inline constexpr qint64 kDayMs = 86400000;

// The day of an archive key (ArchiveTime): whole wall-clock days since 1970-01-01.
inline qint64 dayOf(qint64 ms)
{
    return ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
}

struct Row {
    qint64 day = 0;
    std::string scalesCode;
    std::optional<std::string> operatorCode; // none: every operator
    std::optional<std::string> packCode;     // none: every goods code
    GroupStatistics::Accumulator figures;
};

// Every row of the days from `fromMs` up to `toMs` (midnights), built first where missing or
// out of date. On a file this connection may not write, the missing days are built without
// being kept. The progress has a step per day.
Outcome Read(sqlite3* db, const QString& path, qint64 fromMs, qint64 toMs, Progress& progress,
             std::vector<Row>* rows);

// The rows of one day built from its registrations, as Read would keep them.
bool Build(sqlite3* db, qint64 day, std::vector<Row>* rows);

// Forgets the built rows of the days an import added to, inside the import's transaction.
bool Forget(sqlite3* db, const std::vector<qint64>& days);
// Drops the rows of the days before `day`, inside the removal's transaction.
bool ForgetBefore(sqlite3* db, qint64 day);

} // namespace DaySummary
