#pragma once

#include <QFile>
#include <QString>

#include <sqlite3.h>

// Damage to a SQLite file as a failing disk or a stray write leaves it: a few bytes changed in
// place, the rest of the file as it was.
namespace DamagedFile {

inline QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool Overwrite(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) &&
           file.write(bytes) == bytes.size();
}

// Zeroes the cell count of the schema page (the b-tree header of page 1, after the file's
// 100-byte header): the file reads as if it held no table, while every page is still there.
inline bool ClearSchema(const QString& path)
{
    return Overwrite(path, 103, QByteArray(2, '\0'));
}

// Points the right-most child of the b-tree `name` (a table or an index whose root is an
// interior page) at a page far beyond the file. Only a walk of that tree notices.
inline bool BreakTree(const QString& path, const char* name)
{
    sqlite3* db = nullptr;
    qint64 root = 0;
    qint64 pageSize = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM "
                           "sqlite_master WHERE name = ?1",
                           -1, &query, nullptr);
        sqlite3_bind_text(query, 1, name, -1, SQLITE_STATIC);
        if (sqlite3_step(query) == SQLITE_ROW) {
            root = sqlite3_column_int64(query, 0);
            pageSize = sqlite3_column_int64(query, 1);
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    if (root < 2) {
        return false;
    }
    const qint64 page = (root - 1) * pageSize;
    // 0x02 an interior index page, 0x05 an interior table page.
    const char kind = Bytes(path).at(page);
    if (kind != 0x02 && kind != 0x05) {
        return false;
    }
    return Overwrite(path, page + 8, QByteArray("\x7f\xff\xff\xf0", 4));
}

} // namespace DamagedFile
