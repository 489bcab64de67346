#pragma once

#include "archive/ArchiveFile.h"
#include "archive/ArchiveSettings.h"
#include "archive/ServerArchive.h"
#include "support/BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

// A large archive built straight in SQL, in the file or on the server, a chunk of rows per
// statement with a progress line each: `insert(from, to)` is the statement of rows [from, to).
namespace LargeArchive {

using Insert = std::function<std::string(qint64 from, qint64 to)>;

inline bool pgExec(PGconn* pg, const std::string& sql)
{
    PGresult* result = PQexec(pg, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%.200s: %s\n", sql.c_str(), PQerrorMessage(pg));
        return false;
    }
    return true;
}

// A connection to the server of `settings`; the caller checks its status (and frees it).
inline PGconn* connectTo(const ArchiveSettings& settings)
{
    const QByteArray parameters = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
                                      .arg(settings.host)
                                      .arg(settings.port)
                                      .arg(settings.database, settings.user)
                                      .toUtf8();
    PGconn* pg = PQconnectdb(parameters.constData());
    if (PQstatus(pg) != CONNECTION_OK) {
        std::fprintf(stderr, "server: %s\n", PQerrorMessage(pg));
    }
    return pg;
}

inline bool inChunks(const char* where, qint64 rows, qint64 chunk,
                     const std::function<bool(qint64 from, qint64 to)>& add)
{
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    for (qint64 from = 0; ok && from < rows; from += chunk) {
        const qint64 to = std::min(rows, from + chunk);
        ok = add(from, to);
        std::fprintf(stderr, "  %s: %lld of %lld rows, %.1f s\n", where, static_cast<long long>(to),
                     static_cast<long long>(rows), static_cast<double>(timer.elapsed()) / 1000.0);
    }
    return ok;
}

// The archive file of `folder` with `rows` registrations.
inline bool fillFile(const QString& folder, qint64 rows, qint64 chunk, const Insert& insert)
{
    QString error;
    if (!ArchiveFile::Ensure(folder, &error)) {
        std::fprintf(stderr, "archive file: %s\n", qPrintable(error));
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(ArchiveFile::path(folder)).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // A file made for the run: no journal, nothing waited for on the disk.
    const bool ok =
        BenchData::exec(db, "PRAGMA journal_mode=OFF") &&
        BenchData::exec(db, "PRAGMA synchronous=OFF") &&
        BenchData::exec(db, "PRAGMA cache_size=-262144") &&
        inChunks("archive file", rows, chunk,
                 [&](qint64 from, qint64 to) { return BenchData::exec(db, insert(from, to)); }) &&
        BenchData::exec(db, "UPDATE archiveVersion SET registrations = " + std::to_string(rows));
    sqlite3_close(db);
    return ok;
}

// The server archive of `settings` (made by ServerArchive::open, its triggers included) with
// `rows` registrations, vacuumed and analysed as a server archive in use would be.
inline bool fillServer(const ArchiveSettings& settings, qint64 rows, qint64 chunk,
                       const Insert& insert)
{
    {
        ServerArchive server(settings);
        QString error;
        if (!server.open(&error)) {
            std::fprintf(stderr, "server archive: %s\n", qPrintable(error));
            return false;
        }
    }
    PGconn* pg = connectTo(settings);
    const bool ok =
        PQstatus(pg) == CONNECTION_OK &&
        inChunks("server archive", rows, chunk,
                 [&](qint64 from, qint64 to) { return pgExec(pg, insert(from, to)); }) &&
        pgExec(pg, "VACUUM (ANALYZE) registrations") && pgExec(pg, "CHECKPOINT");
    PQfinish(pg);
    return ok;
}

} // namespace LargeArchive
