// The archive file against whatever bytes a failing disk, a cut copy or another program leave
// in its place.
//
// Input: the bytes of the file (the seed, made here from the program's own schema, is a small
// valid archive, so that most inputs are a damaged archive rather than noise). The file is
// taken (ArchiveFile::Ensure), checked before writing (ArchiveCheck) and a period loaded from
// it. A file that is refused, or found damaged, keeps every byte; a file taken and found sound
// is only read by the load. Nothing crashes.

#include "archive/ArchiveCheck.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveLoad.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Progress.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString folder;        // the main database
    QString archiveFolder; // where the input becomes Archive.db
    Connection connection;
    NoProgress progress;
};

Fixture* fixture = nullptr;

[[noreturn]] void mismatch(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "archive file: %s\n%s\n", what, qPrintable(detail));
    std::abort();
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void removeArchive(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        QFile::remove(path + QString::fromLatin1(suffix));
    }
}

// A small valid archive, written by the program itself, in the first corpus folder named on the
// command line: a few registrations, one without a time, small pages.
void makeSeed(int argc, char** argv)
{
    QString corpus;
    for (int index = 1; index < argc && corpus.isEmpty(); ++index) {
        if (argv[index][0] != '-' && QFileInfo(QString::fromLocal8Bit(argv[index])).isDir()) {
            corpus = QString::fromLocal8Bit(argv[index]);
        }
    }
    const QString seed = corpus + QStringLiteral("/valid-archive.db");
    if (corpus.isEmpty() || QFile::exists(seed)) {
        return;
    }
    const QString folder = fixture->folder + QStringLiteral("seed/");
    QDir().mkpath(folder);
    QString error;
    if (!ArchiveFile::Ensure(folder, &error)) {
        mismatch("a new archive is not made", error);
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(ArchiveFile::path(folder)).constData(), &db);
    const int status = sqlite3_exec(
        db,
        "INSERT INTO registrations (ms, scalesCode, regId, number, rawDate, operatorCode, "
        "operatorName, packCode, packName, weightGr, minGr, maxGr, tareGr) VALUES "
        "(1684270801000, 'A17', 1, 1001, NULL, '7', 'Иванова', '101', 'Сахар', 1000, 990, "
        "1010, 5), (1684270802000, 'A17', 2, 1002, NULL, '7', 'Иванова', '101', 'Сахар', 995, "
        "990, 1010, 5), (-9223372036854775807 - 1, 'A17', 3, 1003, 'вчера', '8', 'Петров', "
        "'102', 'Соль', 500, 490, 510, 2); INSERT INTO outbox SELECT * FROM registrations "
        "WHERE regId = 2; UPDATE archiveVersion SET registrations = 3; PRAGMA page_size = 512; "
        "VACUUM",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (status != SQLITE_OK || !QFile::copy(ArchiveFile::path(folder), seed)) {
        mismatch("the seed is not written");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    fixture = new Fixture;
    if (!fixture->dir.isValid()) {
        mismatch("no temporary folder");
    }
    fixture->folder = fixture->dir.path() + QLatin1Char('/');
    fixture->archiveFolder = fixture->folder + QStringLiteral("archive/");
    QDir().mkpath(fixture->archiveFolder);
    EnsureSchema(fixture->folder);
    QString error;
    if (!fixture->connection.open(fixture->folder, &error)) {
        mismatch("the database does not open", error);
    }
    makeSeed(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = ArchiveFile::path(fixture->archiveFolder);
    removeArchive(path);
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size()) {
            mismatch("the input is not written");
        }
    }
    // An empty file is one the program has just made: it gets its tables.
    const bool mayBeMade = input.isEmpty();

    QString error;
    if (!ArchiveFile::Ensure(fixture->archiveFolder, &error)) {
        if (error.isEmpty()) {
            mismatch("a refused file is not explained");
        }
        if (bytesOf(path) != input) {
            mismatch("a refused file was written to", error);
        }
        return 0;
    }
    const QByteArray taken = bytesOf(path);
    if (!mayBeMade && taken != input) {
        mismatch("a file taken as it is was written to");
    }
    if (!ArchiveCheck::BeforeWriting(path, &error)) {
        if (error.isEmpty()) {
            mismatch("a damaged file is not explained");
        }
        if (bytesOf(path) != taken) {
            mismatch("a damaged file was written to", error);
        }
        // What can be read is still loaded, and still nothing is written.
    }
    const ArchiveLoadResult loaded = LoadFromArchiveFile(
        fixture->connection, path, ArchiveQuery::forDates(QDate(1900, 1, 1), QDate(2200, 1, 1), {}),
        fixture->progress);
    if (!loaded.ok() && loaded.error.isEmpty()) {
        mismatch("a failed load is not explained");
    }
    if (bytesOf(path) != taken) {
        mismatch("a load wrote to the file", loaded.error);
    }
    return 0;
}
