#include "archive/ArchiveFile.h"

#include "archive/ArchiveCheck.h"
#include "archive/ArchiveMigration.h"
#include "archive/FileSummary.h"
#include "storage/DataFolder.h"
#include "storage/DatabaseErrors.h"
#include "storage/IntegrityCheck.h"
#include "storage/SqliteStatement.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

QString foreignFile(const QString& path, const QString& why)
{
    return QStringLiteral("Файл архива %1 %2. Файл не изменен, регистрации в архив не "
                          "сохраняются. Перенесите этот файл в другую папку, и программа "
                          "создаст новый архив.")
        .arg(QDir::toNativeSeparators(path), why);
}

// The tables of an open file: -1 when it cannot be read, else how many and whether the
// version table is among them.
int countTables(sqlite3* db, bool* versioned)
{
    SqliteStatement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!tables) {
        return -1;
    }
    int count = 0;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(tables.get())) == SQLITE_ROW) {
        ++count;
        const std::string_view name = ColumnText(tables.get(), 0);
        *versioned =
            *versioned ||
            QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
                    .compare(QLatin1String(ArchiveFile::kVersionTable), Qt::CaseInsensitive) == 0;
    }
    return status == SQLITE_DONE ? count : -1;
}

// The tables of a new file, in the transaction begun by ensureOpen.
bool create(sqlite3* db)
{
    bool ok = true;
    for (const char* statement : ArchiveFile::kCreateStatements) {
        ok = ok && sqlite3_exec(db, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ok = ok && FileSummary::MakeTables(db);
    const QByteArray version = QByteArrayLiteral("INSERT INTO archiveVersion VALUES (") +
                               QByteArray::number(ArchiveFile::kVersion) +
                               QByteArrayLiteral(", 0)");
    ok = ok && sqlite3_exec(db, version.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    return ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A file without a table is new only when it was empty: one with pages has lost its schema
// page, and tables made afresh in it would write over the registrations a recovery could read.
QString lostItsSchema(const QString& path)
{
    return foreignFile(path, QStringLiteral("поврежден: в нем нет ни одной таблицы, хотя он "
                                            "не пуст")) +
           QStringLiteral(" Сохраните перенесенный файл для службы поддержки.\r\n\r\n"
                          "Сведения для службы поддержки: ") +
           IntegrityCheck::NoSchemaFindings(QFileInfo(path).size());
}

// Checks (and, for a new file, makes) the schema of an open file.
bool ensureOpen(sqlite3* db, const QString& path, QString* error)
{
    bool versioned = false;
    int tables = countTables(db, &versioned);
    if (tables == 0) {
        // The collector and the console may make a new folder's file at the same moment: the
        // tables are counted again once the other's transaction is over. A damaged file is not
        // written to, the incremental form's header included; set before the first table, that
        // form lets removed registrations give their pages back in short steps (ArchiveSpace).
        const auto exec = [db](const char* sql) {
            return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        };
        const auto fail = [&] {
            if (error->isEmpty()) {
                *error = DatabaseErrors::describe(db, path);
            }
            exec("ROLLBACK");
            return false;
        };
        // Whether it is new is told by its size before anything of ours touched it. Inside the
        // transaction, the incremental form's header of an empty file (which the setting writes
        // at once outside one) is written with the tables, and the setting takes the write lock.
        const bool empty = QFileInfo(path).size() == 0;
        if (!exec(empty ? "BEGIN" : "BEGIN IMMEDIATE") ||
            (empty && !exec("PRAGMA auto_vacuum = INCREMENTAL"))) {
            return fail();
        }
        tables = countTables(db, &versioned);
        if (tables == 0) {
            if (!empty) {
                *error = lostItsSchema(path);
            }
            return empty && create(db) ? true : fail();
        }
        exec("COMMIT");
    }
    if (tables < 0) {
        *error = DatabaseErrors::describe(db, path);
        return false;
    }
    if (!versioned) {
        *error = foreignFile(path, QStringLiteral("создан не этой программой: в нем нет "
                                                  "таблицы archiveVersion"));
        return false;
    }
    int found = -1;
    {
        SqliteStatement version(db, "SELECT max(version) FROM archiveVersion");
        if (!version || sqlite3_step(version.get()) != SQLITE_ROW) {
            *error = DatabaseErrors::describe(db, path);
            return false;
        }
        found = sqlite3_column_int(version.get(), 0);
    }
    // The conversion rewrites every row: a damaged tree is reported before, not spread.
    if (found > 0 && found < ArchiveFile::kVersion &&
        (!ArchiveCheck::BeforeWriting(path, error) ||
         (found = ArchiveMigration::upgradeFile(db, path, error)) < 0)) {
        return false;
    }
    if (found != ArchiveFile::kVersion) {
        *error = foreignFile(path, QStringLiteral("имеет версию %1, а эта программа знает "
                                                  "только версию %2")
                                       .arg(found)
                                       .arg(ArchiveFile::kVersion));
        return false;
    }
    return true;
}

} // namespace

namespace ArchiveFile {

QString path(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(QString::fromLatin1(kFileName));
}

bool Ensure(const QString& dataFolder, QString* error)
{
    const QString file = path(dataFolder);
    if (!QFileInfo::exists(file) && !DataFolder::createPrivateFile(file)) {
        *error = QStringLiteral("Не удалось создать файл архива %1. Проверьте, что папка "
                                "доступна для записи и на диске есть место.")
                     .arg(QDir::toNativeSeparators(file));
        return false;
    }
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(file);
    bool ok = false;
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        *error = DatabaseErrors::describe(db, file);
    } else {
        sqlite3_busy_timeout(db, ArchiveFile::kBusyTimeoutMs);
        ok = ensureOpen(db, file, error);
    }
    sqlite3_close(db);
    return ok;
}

} // namespace ArchiveFile
