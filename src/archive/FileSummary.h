#pragma once

#include "archive/DaySummary.h"

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// The day summaries of the archive file, in its own tables.
class FileSummary : public DaySummary::Store {
public:
    // Made with a new archive file, and in a file of an earlier build when its first day is
    // kept (opening a file never writes it); a file without them has every day still to build.
    static constexpr const char* kCreateStatements[] = {
        // The days whose rows are built, and in which time zone.
        "CREATE TABLE IF NOT EXISTS summaryDays (day INTEGER PRIMARY KEY, zone TEXT NOT NULL)",
        // operatorCode NULL: the goods code's row whatever the operator; packCode NULL the
        // operator's whatever the goods.
        "CREATE TABLE IF NOT EXISTS daySummary (day INTEGER NOT NULL, scalesCode TEXT NOT NULL, "
        "operatorCode TEXT, packCode TEXT, count INTEGER NOT NULL, sumGr INTEGER NOT NULL, "
        "underCount INTEGER NOT NULL, overCount INTEGER NOT NULL, workSeconds INTEGER NOT NULL, "
        "firstStamp INTEGER, lastStamp INTEGER)",
        "CREATE INDEX IF NOT EXISTS daySummaryByDay ON daySummary (day)",
        // The registrations of each goods code's row whatever the operator (DaySamples).
        ("CREATE TABLE IF NOT EXISTS daySamples (day INTEGER NOT NULL, scalesCode TEXT NOT NULL, "
         "packCode TEXT NOT NULL, samples BLOB NOT NULL)"),
        "CREATE INDEX IF NOT EXISTS daySamplesByDay ON daySamples (day)",
    };

    FileSummary(sqlite3* db, const QString& path) : m_db(db), m_path(path), m_tables(HasTables(db))
    {
    }

    bool writable() override;
    bool builtDays(qint64 fromDay, qint64 toDay, const QByteArray& zone,
                   std::unordered_set<qint64>* days) override;
    bool hasRegistrations(qint64 day, bool* has) override;
    bool keepDay(qint64 day, const QByteArray& zone) override;
    bool beginSnapshot() override;
    bool buildDay(qint64 day, std::vector<DaySummary::Row>* rows) override;
    bool readKept(qint64 fromDay, qint64 toDay, const QByteArray& zone, bool samples,
                  std::vector<DaySummary::Row>* rows) override;
    bool endSnapshot(bool commit) override;
    QString fault() override;

    // Whether the file has every table of this build.
    static bool HasTables(sqlite3* db);
    static bool MakeTables(sqlite3* db);
    // Inside an import's transaction: forgets the days it added registrations to (a file
    // without the tables has none to forget).
    static bool Forget(sqlite3* db, const std::vector<qint64>& days);
    // Inside a removal's transaction: drops the rows of the days before `day`.
    static bool ForgetBefore(sqlite3* db, qint64 day);

private:
    bool exec(const char* sql);
    // Calls `row` for each row of `sql` over the days from `fromDay` up to `toDay` (?1, ?2)
    // built in `zone` (?3).
    bool eachKept(const char* sql, qint64 fromDay, qint64 toDay, const QByteArray& zone,
                  const std::function<void(sqlite3_stmt*)>& row);

    sqlite3* m_db;
    QString m_path;
    bool m_tables;   // not all yet in a file of an earlier build
    QString m_fault; // a fault read before a rollback cleared it
};
