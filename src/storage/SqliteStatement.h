#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

// The C API pieces that the passes over a large table share: a statement finalized on every
// way out, a text column as bytes, a single integer, and reads through a memory map.

// Once at the start of a process, before any database is opened: SQLite's count of the memory
// it holds takes a lock that every allocation of every connection shares, and the import and
// the archive, writing on two threads at once, would spend much of their time waiting on it.
inline void UnshareSqliteAllocations()
{
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
        }
    }
    ~SqliteStatement() { sqlite3_finalize(m_statement); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// A text column as bytes; NULL reads as empty.
inline std::string_view ColumnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (text == nullptr) {
        return {};
    }
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// The first column of the first row a statement gives, as an integer; -1 when it gives none
// or fails (counts and versions are never negative).
inline sqlite3_int64 SingleInteger(sqlite3* db, const char* sql)
{
    SqliteStatement statement(db, sql);
    return statement && sqlite3_step(statement.get()) == SQLITE_ROW
               ? sqlite3_column_int64(statement.get(), 0)
               : -1;
}

// Reading a table through a memory map spares a copy of every page it holds. The map size is
// a setting of the connection, so it is put back afterwards.
class MappedReads {
public:
    explicit MappedReads(sqlite3* db) : m_db(db)
    {
        SqliteStatement current(db, "PRAGMA mmap_size");
        if (current && sqlite3_step(current.get()) == SQLITE_ROW) {
            m_previous = sqlite3_column_int64(current.get(), 0);
            sqlite3_exec(db, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
        }
    }
    ~MappedReads()
    {
        if (m_previous >= 0) {
            const std::string sql = "PRAGMA mmap_size=" + std::to_string(m_previous);
            sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
        }
    }
    MappedReads(const MappedReads&) = delete;
    MappedReads& operator=(const MappedReads&) = delete;

private:
    sqlite3* m_db;
    long long m_previous = -1;
};
