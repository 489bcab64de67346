#include "ArchiveFixture.h"
#include "DamagedFile.h"
#include "SmallDisk.h"
#include "archive/Archive.h"
#include "archive/ArchiveBackup.h"
#include "archive/ArchiveHandle.h"
#include "archive/ArchiveLoad.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <thread>

namespace {

const QDate kDay(2026, 11, 2);

// ---- The file ----

struct FileCase {
    const char* what;
    QByteArray bytes;       // the file before; empty: no file
    const char* statements; // run on it first, when not empty
    const char* reason;     // a fragment of the message; empty: the file is taken
};

TEST(ArchiveFileTest, ANewFileIsMadeAnythingElseIsReportedAndLeftAlone)
{
    const FileCase cases[] = {
        {"missing", {}, "", ""},
        {"empty", {}, "SELECT 1", ""},
        {"not a database", QByteArray(4096, 'x'), "", "не является базой данных"},
        {"another program's", {}, "CREATE TABLE registrations (x)", "создан не этой программой"},
        {"a later version",
         {},
         "CREATE TABLE archiveVersion (version INTEGER, registrations INTEGER); INSERT INTO "
         "archiveVersion VALUES (3, 0)",
         "версию 3"},
    };
    for (const FileCase& item : cases) {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        const QString path = ArchiveFile::path(folder);
        if (!item.bytes.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(item.bytes);
        }
        if (qstrlen(item.statements) > 0) {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("f"));
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            for (const QString& sql :
                 QString::fromLatin1(item.statements).split(QLatin1Char(';'))) {
                QSqlQuery(db).exec(sql);
            }
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("f"));
        }
        QFile before(path);
        const QByteArray bytesBefore =
            before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
        before.close();

        QString error;
        const bool taken = ArchiveFile::Ensure(folder, &error);
        if (qstrlen(item.reason) == 0) {
            EXPECT_TRUE(taken) << item.what << ": " << error.toStdString();
            if (qstrlen(item.statements) == 0) {
                // Made here: readable by its owner only (group and others: no bits).
                EXPECT_EQ(QFileInfo(path).permissions() & 0x00ff, 0) << item.what;
            }
            EXPECT_TRUE(ArchiveFile::Ensure(folder, &error)) << "again: " << item.what;
        } else {
            EXPECT_FALSE(taken) << item.what;
            EXPECT_TRUE(error.contains(QString::fromUtf8(item.reason))) << error.toStdString();
            EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path))) << error.toStdString();
            QFile after(path);
            ASSERT_TRUE(after.open(QIODevice::ReadOnly));
            EXPECT_EQ(after.readAll(), bytesBefore) << item.what;
        }
    }
}

// An archive file's statements, on a connection of the test's own.
void runOn(const QString& path, const QStringList& statements)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("f"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString& sql : statements) {
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("f"));
}

// An archive of `count` registrations, one a second from 2023-05-17 on, with room to spare.
QString filledArchive(const QString& folder, int count)
{
    QString error;
    EXPECT_TRUE(ArchiveFile::Ensure(folder, &error)) << error.toStdString();
    const QString path = ArchiveFile::path(folder);
    runOn(path, {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                "WHERE i < %1) INSERT INTO registrations (ms, scalesCode, regId, "
                                "packName) SELECT 1684270801000 + i * 1000, 'A17', i, "
                                "'Сахар песок ' || hex(randomblob(40)) FROM n")
                     .arg(count),
                 QStringLiteral("UPDATE archiveVersion SET registrations = %1").arg(count)});
    return path;
}

// Damage is reported, and the file is never written to: a file whose schema page is damaged
// is not made afresh, and a damaged tree takes no import, removal or send.
// The collector and the console starting on a new folder at the same moment both get the one
// archive file.
TEST(ArchiveFileTest, TwoProgramsMakingTheFileAtOnceBothGetIt)
{
    for (int round = 0; round < 40; ++round) {
        QTemporaryDir folder;
        QString errors[2];
        std::thread other([&] { ArchiveFile::Ensure(folder.path(), &errors[1]); });
        ArchiveFile::Ensure(folder.path(), &errors[0]);
        other.join();
        for (const QString& error : errors) {
            ASSERT_TRUE(error.isEmpty()) << round << ": " << error.toStdString();
        }
        QString again;
        ASSERT_TRUE(ArchiveFile::Ensure(folder.path(), &again)) << again.toStdString();
    }
}

// A file that is not empty is never taken for a new one, however short; a file of an earlier
// build, without the day summaries' tables, is taken as it is.
TEST(ArchiveFileTest, ShortFilesAreRefusedAndEarlierFilesTakenUnchanged)
{
    for (const QByteArray& bytes : {QByteArray("p"), QByteArray("SQLite format 3")}) {
        QTemporaryDir folder;
        const QString path = ArchiveFile::path(folder.path());
        ASSERT_TRUE(DamagedFile::Overwrite(path, 0, bytes));
        QString error;
        EXPECT_FALSE(ArchiveFile::Ensure(folder.path(), &error)) << bytes.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(DamagedFile::Bytes(path), bytes);
    }
    QTemporaryDir folder;
    const QString path = ArchiveFile::path(folder.path());
    QString error;
    ASSERT_TRUE(ArchiveFile::Ensure(folder.path(), &error)) << error.toStdString();
    {
        ArchiveHandle file(path);
        ASSERT_EQ(sqlite3_exec(file.get(), "DROP TABLE summaryDays; DROP TABLE daySummary", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
    }
    const QByteArray earlier = DamagedFile::Bytes(path);
    EXPECT_TRUE(ArchiveFile::Ensure(folder.path(), &error)) << error.toStdString();
    EXPECT_EQ(DamagedFile::Bytes(path), earlier);
}

TEST(ArchiveFileTest, ADamagedFileIsReportedAndNeverWritten)
{
    struct Case {
        const char* what;
        bool (*damage)(const QString& path);
        const char* reason;
    };
    const Case cases[] = {
        {"schema page", &DamagedFile::ClearSchema, "нет ни одной таблицы"},
        {"registrations' tree",
         [](const QString& path) { return DamagedFile::BreakTree(path, "registrations"); },
         "проверка SQLite нашла в нем ошибки"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        const QString path = filledArchive(folder, 1000);
        ASSERT_TRUE(item.damage(path));
        const QByteArray bytes = DamagedFile::Bytes(path);

        TempDatabase main;
        Archive archive(main.connection(), folder);
        QString error;
        EXPECT_EQ(archive.importTarget(&error).kind, ArchiveTarget::None);
        EXPECT_TRUE(error.contains(QString::fromUtf8(item.reason))) << error.toStdString();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("Сведения для службы поддержки: ")));
        qint64 removed = 0;
        error.clear();
        EXPECT_FALSE(archive.removeBefore(QDate(2030, 1, 1), true, &removed, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(item.reason))) << error.toStdString();
        EXPECT_TRUE(DamagedFile::Bytes(path) == bytes);
    }
}

// ---- Imports into the archive ----

using EmbeddedArchiveTest = ArchiveFixture;

// The archive keeps each weighing once however often it is downloaded, also when a unit
// writes the same moment differently; reportTable is filled as always.
TEST_F(EmbeddedArchiveTest, EachWeighingIsKeptOnceAcrossImportsAndStarts)
{
    const QString time = unitTime(kDay, 9);
    writeDocument({{1, "A", time}, {2, "A", unitTime(kDay, 10)}, {1, "B", time}});
    ArchiveImportResult result = import();
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.stored, 3);
    EXPECT_EQ(result.archived, 3);

    // The same period again, one weighing new, one written in a shorter form of the same
    // time: one more row only.
    removeDocuments();
    writeDocument({{1, "A", kDay.toString(Qt::ISODate) + " 9:00"},
                   {2, "A", unitTime(kDay, 10)},
                   {3, "A", unitTime(kDay, 11)}});
    result = import();
    EXPECT_EQ(result.stored, 3);
    EXPECT_EQ(result.archived, 1);
    EXPECT_EQ(archiveCount(), 4);

    // A new start empties the report tables; the archive keeps its count.
    connection().exec(QStringLiteral("DELETE FROM reportTable"));
    Archive archive(connection(), folder());
    Archive::Stats stats;
    QString error;
    ASSERT_TRUE(archive.stats(&stats, &error)) << error.toStdString();
    EXPECT_EQ(stats.rows, 4);
    EXPECT_EQ(stats.waiting, 0);
    EXPECT_GT(stats.bytes, 0);
}

// A document found broken halfway and a stopped import leave nothing in the archive either.
TEST_F(EmbeddedArchiveTest, WhatTheImportRollsBackTheArchiveDoesNotKeep)
{
    writeDocument({{1, "A", unitTime(kDay, 9)}});
    QFile broken(folder() + QStringLiteral("reg2.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Thousands of registrations before the fault: the archive takes them in several batches
    // before the import finds the document broken.
    QByteArray elements;
    for (int id = 5; id < 5005; ++id) {
        elements += QStringLiteral("{\"id\": %1, \"weightGr\": 1, \"datetime\": \"%2\"}, ")
                        .arg(id)
                        .arg(unitTime(kDay, 9))
                        .toUtf8();
    }
    broken.write("{\"reportTable\": [" + elements + "{\"id\": ");
    broken.close();
    m_documents = 2;
    ArchiveImportResult result = import();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.skipped.size(), 1);
    EXPECT_EQ(result.archived, 1);
    EXPECT_EQ(archiveCount(), 1);

    removeDocuments();
    writeDocument({{7, "A", unitTime(kDay, 12)}, {8, "A", unitTime(kDay, 13)}});
    m_progress.cancelAt = m_progress.moves + 2;
    result = import();
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(archiveCount(), 1);
    Archive::Stats stats;
    QString error;
    Archive(connection(), folder()).stats(&stats, &error);
    EXPECT_EQ(stats.rows, 1);
}

// An archive that fails in the middle of an import leaves reportTable filled, says why, and
// keeps nothing of that import.
TEST_F(EmbeddedArchiveTest, AnArchiveFailingHalfwayLeavesTheReportFilled)
{
    writeDocument({{1, "A", unitTime(kDay, 9)}});
    ASSERT_TRUE(import().ok());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("t"));
        db.setDatabaseName(archivePath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(
            QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON registrations WHEN NEW.regId = 3 "
                           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("t"));

    removeDocuments();
    writeDocument({{2, "A", unitTime(kDay, 10)}, {3, "A", unitTime(kDay, 11)}});
    writeDocument({{4, "A", unitTime(kDay, 12)}});
    const ArchiveImportResult result = import();
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.stored, 3);
    EXPECT_EQ(reportRows().size(), 3);
    EXPECT_EQ(result.archived, 0);
    EXPECT_TRUE(result.archiveError.contains(QDir::toNativeSeparators(archivePath())))
        << result.archiveError.toStdString();
    EXPECT_EQ(archiveCount(), 1);
    Archive::Stats stats;
    QString error;
    ASSERT_TRUE(Archive(connection(), folder()).stats(&stats, &error)) << error.toStdString();
    EXPECT_EQ(stats.rows, 1);
}

// A period loaded from the archive gives reportTable the rows the download gave it: the
// unit's own date texts, names with quotes and tabs, kilograms in the locale's form; only the
// days and units asked for. A text that gives no time is kept but in no period.
TEST_F(EmbeddedArchiveTest, APeriodLoadsBackAsTheImportStoredIt)
{
    writeDocument({{1, "A", unitTime(kDay, 0)},
                   {2, "A", unitTime(kDay, 23, 59 * 60 + 59) + " "},
                   {3, "B", unitTime(kDay, 12), -250, QStringLiteral("Соль")}});
    writeDocument({{4, "A", unitTime(kDay.addDays(-1), 23, 59 * 60 + 59)},
                   {5, "A", unitTime(kDay.addDays(1), 0)},
                   {6, "C", unitTime(kDay, 8)},
                   {7, "C", QStringLiteral("вчера")}});
    ASSERT_TRUE(import().ok());
    EXPECT_EQ(archiveCount(), 7);
    const QStringList all = reportRows().filter(QRegularExpression(QStringLiteral("^[1-6]\\|")));
    ASSERT_EQ(all.size(), 6);

    const QStringList day = all.filter(QRegularExpression(QStringLiteral("^[1236]\\|")));
    const ArchiveLoadResult loaded = LoadFromArchiveFile(
        connection(), archivePath(), ArchiveQuery::forDates(kDay, kDay, {}), m_progress);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    EXPECT_EQ(loaded.stored, 4);
    EXPECT_EQ(reportRows(), day);

    // Two units of three, over three days.
    LoadFromArchiveFile(connection(), archivePath(),
                        ArchiveQuery::forDates(kDay.addDays(-1), kDay.addDays(1), {"A", "C"}),
                        m_progress);
    EXPECT_EQ(reportRows(), all.filter(QRegularExpression(QStringLiteral("^[12456]\\|"))));
}

// Removing old records keeps the newer ones and the count right. Registrations without a time
// are keyed below every date: they go only when the removal names them, waiting ones too.
TEST_F(EmbeddedArchiveTest, OldRecordsGoNewerOnesStay)
{
    writeDocument({{1, "A", unitTime(kDay.addDays(-400), 9)},
                   {2, "A", unitTime(kDay.addDays(-1), 23)},
                   {3, "A", unitTime(kDay, 0)}});
    ASSERT_TRUE(import().ok());
    const QString undated = QStringLiteral("INSERT INTO %1 (ms, scalesCode, regId) VALUES "
                                           "(-9223372036854775807 - 1, 'A', %2)");
    runOn(archivePath(), {undated.arg(QStringLiteral("registrations")).arg(7),
                          undated.arg(QStringLiteral("registrations")).arg(8),
                          undated.arg(QStringLiteral("outbox")).arg(9),
                          QStringLiteral("UPDATE archiveVersion SET registrations = 5")});
    Archive archive(connection(), folder());
    Archive::Stats stats;
    QString error;
    ASSERT_TRUE(archive.stats(&stats, &error)) << error.toStdString();
    EXPECT_EQ(stats.undated, 3);

    qint64 removed = 0;
    ASSERT_TRUE(archive.removeBefore(kDay, false, &removed, &error)) << error.toStdString();
    EXPECT_EQ(removed, 2);
    archive.stats(&stats, &error);
    EXPECT_EQ(stats.rows, 3);
    EXPECT_EQ(stats.undated, 3);
    EXPECT_EQ(archiveCount(), 3);
    EXPECT_EQ(archiveCount("outbox"), 1);

    ASSERT_TRUE(archive.removeBefore(kDay, true, &removed, &error)) << error.toStdString();
    EXPECT_EQ(removed, 2);
    archive.stats(&stats, &error);
    EXPECT_EQ(stats.rows, 1);
    EXPECT_EQ(stats.undated, 0);
    EXPECT_EQ(archiveCount(), 1);
    EXPECT_EQ(archiveCount("outbox"), 0);
}

// A removal that fails on a full disk names that cause, not the state of a later call.
TEST_F(EmbeddedArchiveTest, ARemovalOnAFullDiskSaysSo)
{
    SmallDisk disk(8 << 20);
    if (!disk.usable()) {
        GTEST_SKIP() << disk.why().toStdString();
    }
    const QString diskFolder = disk.path() + QLatin1Char('/');
    const QString path = filledArchive(diskFolder, 3000);
    ASSERT_TRUE(disk.leaveFree(0));
    const QByteArray bytes = DamagedFile::Bytes(path);

    Archive archive(connection(), diskFolder);
    qint64 removed = 0;
    QString error;
    EXPECT_FALSE(archive.removeBefore(QDate(2030, 1, 1), false, &removed, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("На диске не хватает места для базы данных")))
        << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("not an error"))) << error.toStdString();
    EXPECT_TRUE(DamagedFile::Bytes(path) == bytes);
    disk.unfill();
}

// The archive as an import cut short leaves it: its own pages partly written over, the
// originals in a hot journal beside it. A copy made through the backup holds every committed
// registration and stands on its own.
TEST(ArchiveBackupTest, ACopyOfAnArchiveWithAHotJournalHoldsEveryRegistration)
{
    QTemporaryDir live;
    QTemporaryDir crashed;
    const QString path = filledArchive(live.path() + QLatin1Char('/'), 1000);
    const QString copied = ArchiveFile::path(crashed.path() + QLatin1Char('/'));
    {
        // An import under way, its cache so small that it spills into the file: the two files
        // taken now are what a power cut leaves.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA cache_size = 10; BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 "
                               "UNION ALL SELECT i + 1 FROM n WHERE i < 5000) INSERT INTO "
                               "registrations (ms, scalesCode, regId, packName) SELECT i, 'B', "
                               "i, hex(randomblob(100)) FROM n; UPDATE archiveVersion SET "
                               "registrations = 6000",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));
        ASSERT_TRUE(QFile::copy(path, copied));
        ASSERT_TRUE(
            QFile::copy(path + QStringLiteral("-journal"), copied + QStringLiteral("-journal")));
        sqlite3_close(db);
    }

    const QString target = crashed.path() + QStringLiteral("/копия архива.db");
    NoProgress progress;
    const Outcome saved = ArchiveBackup::Save(copied, target, progress);
    ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("-journal")));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part")));
    // The copy alone, as it would be carried to another computer.
    QTemporaryDir elsewhere;
    const QString alone = ArchiveFile::path(elsewhere.path() + QLatin1Char('/'));
    ASSERT_TRUE(QFile::copy(target, alone));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(alone).constData(), &db), SQLITE_OK);
    const auto single = [db](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        const QString value = sqlite3_step(statement) == SQLITE_ROW
                                  ? QString::fromUtf8(reinterpret_cast<const char*>(
                                        sqlite3_column_text(statement, 0)))
                                  : QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(statement);
        return value;
    };
    EXPECT_EQ(single("PRAGMA quick_check"), QStringLiteral("ok"));
    EXPECT_EQ(single("SELECT count(*) FROM registrations"), QStringLiteral("1000"));
    EXPECT_EQ(single("SELECT registrations FROM archiveVersion"), QStringLiteral("1000"));
    sqlite3_close(db);
}

// ---- Time zones ----

// The rows of reportTable whose regId is one of `regIds` ("123": 1, 2 and 3).
QStringList rowsOf(const QStringList& rows, const char* regIds)
{
    return rows.filter(QRegularExpression(QStringLiteral("^[%1]\\|").arg(QLatin1String(regIds))));
}

// Consoles in two zones (or one whose zone was changed) keep each weighing once, and a period
// loads the unit's own texts wherever it is loaded.
TEST_F(EmbeddedArchiveTest, ConsolesInTwoZonesKeepEachWeighingOnce)
{
    writeDocument({{1, "A", "2023-05-17 00:00:01"},
                   {2, "A", "2023-05-17 12:00:00"},
                   {3, "B", "2023-05-17 23:59:59"},
                   {4, "B", "2023-05-16 23:59:59"},
                   {5, "A", "2023-05-18 00:00:00"}});
    {
        const LocalZone moscow("Europe/Moscow");
        const ArchiveImportResult result = import();
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(result.archived, 5);
    }
    const QStringList downloaded = reportRows();
    const LocalZone utc("UTC");
    const ArchiveImportResult again = import();
    ASSERT_TRUE(again.ok()) << again.error.toStdString();
    EXPECT_EQ(again.archived, 0);
    EXPECT_EQ(archiveCount(), 5);

    const ArchiveLoadResult loaded = LoadFromArchiveFile(
        connection(), archivePath(),
        ArchiveQuery::forDates(QDate(2023, 5, 17), QDate(2023, 5, 17), {}), m_progress);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    EXPECT_EQ(reportRows(), rowsOf(downloaded, "123"));
}

// The days a clock changes load whole and as written in every zone: a time the clock never
// showed, and two weighings of the hour it showed twice.
TEST_F(EmbeddedArchiveTest, DaysOfAClockChangeLoadAsWrittenInEveryZone)
{
    writeDocument({{1, "A", "2023-03-26 00:00:00"},
                   {2, "A", "2023-03-26 01:59:59"},
                   {3, "A", "2023-03-26 02:30:00"},
                   {4, "A", "2023-03-26 23:59:59"},
                   {5, "A", "2023-10-29 02:30:00"},
                   {6, "A", "2023-10-29 02:30:00"},
                   {7, "A", "2023-10-29 23:59:59"},
                   {8, "A", "2023-03-25 23:59:59"},
                   {9, "A", "2023-10-30 00:00:00"}});
    QStringList downloaded;
    {
        const LocalZone berlin("Europe/Berlin");
        ASSERT_TRUE(import().ok());
        downloaded = reportRows();
    }
    EXPECT_EQ(archiveCount(), 9);
    struct Period {
        QDate day;
        const char* regIds;
    };
    const Period periods[] = {{QDate(2023, 3, 26), "1234"}, {QDate(2023, 10, 29), "567"}};
    for (const char* zone : {"Europe/Berlin", "UTC", "Europe/Moscow", "America/New_York"}) {
        const LocalZone local(zone);
        for (const Period& period : periods) {
            const ArchiveLoadResult loaded =
                LoadFromArchiveFile(connection(), archivePath(),
                                    ArchiveQuery::forDates(period.day, period.day, {}), m_progress);
            ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
            EXPECT_EQ(reportRows(), rowsOf(downloaded, period.regIds))
                << zone << ", " << period.day.toString(Qt::ISODate).toStdString();
        }
    }
}

// An archive of version 1 is converted once, on first use, through this console's zone: the
// keys become the units' wall-clock times, kept texts are read again, two rows of one weighing
// become one and the count follows; the rows waiting for the server are converted too.
TEST_F(EmbeddedArchiveTest, AVersionOneArchiveIsConvertedOnce)
{
    const VersionOneRow rows[] = {
        {1, "2023-05-17 00:00:01", "Europe/Berlin"},
        {2, "2023-03-26 02:30:00", "Europe/Berlin"}, // the clock never showed it: text kept
        {3, "2023-10-29 02:30:00", "Europe/Berlin"},
        {4, "2023-05-17 9:00", "Europe/Berlin"},
        {5, "2023-05-17 10:00:00", "Europe/Berlin"},
        {5, "2023-05-17 10:00", "UTC"}, // the same weighing after the zone was changed
        {6, "вчера", "Europe/Berlin"},
    };
    const VersionOneRow waiting[] = {{7, "2023-10-29 02:30:00", "Europe/Berlin"},
                                     {8, "2023-03-26 02:30:00", "Europe/Berlin"}};
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
        db.setDatabaseName(archivePath());
        ASSERT_TRUE(db.open());
        for (const char* statement : ArchiveFile::kCreateStatements) {
            ASSERT_TRUE(QSqlQuery(db).exec(QString::fromLatin1(statement)));
        }
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("INSERT INTO archiveVersion VALUES (1, 7)")));
        QSqlQuery insert(db);
        for (const char* table : {"registrations", "outbox"}) {
            ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO %1 (ms, scalesCode, regId, "
                                                      "rawDate, weightGr) VALUES (?, 'A', ?, ?, "
                                                      "1000)")
                                           .arg(QLatin1String(table))));
            for (const VersionOneRow& row :
                 qstrcmp(table, "outbox") == 0
                     ? QList<VersionOneRow>(std::begin(waiting), std::end(waiting))
                     : QList<VersionOneRow>(std::begin(rows), std::end(rows))) {
                insert.addBindValue(row.ms());
                insert.addBindValue(row.regId);
                insert.addBindValue(row.rawDate());
                ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));
    ASSERT_FALSE(rows[1].rawDate().isNull()); // as version 1 kept it

    const auto keyed = [](const char* text) { return QString::number(WallClockKey(text)); };
    const QStringList converted = {
        keyed("2023-05-17 00:00:01") + "|1|-", keyed("2023-03-26 02:30:00") + "|2|-",
        keyed("2023-10-29 02:30:00") + "|3|-", keyed("2023-05-17 09:00:00") + "|4|2023-05-17 9:00",
        keyed("2023-05-17 10:00:00") + "|5|-", QString::number(ArchiveTime::kNoTime) + "|6|вчера",
    };
    const QStringList convertedWaiting = {keyed("2023-10-29 02:30:00") + "|7|-",
                                          keyed("2023-03-26 02:30:00") + "|8|-"};
    const auto peek = [this](const QString& sql) {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        QStringList found;
        {
            db.setDatabaseName(archivePath());
            db.open();
            QSqlQuery query(db);
            query.exec(sql);
            while (query.next()) {
                QStringList values;
                for (int index = 0; index < query.record().count(); ++index) {
                    values << (query.isNull(index) ? QStringLiteral("-")
                                                   : query.value(index).toString());
                }
                found << values.join(QLatin1Char('|'));
            }
            db.close();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return found;
    };
    {
        const LocalZone berlin("Europe/Berlin");
        QString error;
        ASSERT_TRUE(ArchiveFile::Ensure(folder(), &error)) << error.toStdString();
    }
    EXPECT_EQ(peek(QStringLiteral("SELECT * FROM archiveVersion")), QStringList{"2|6"});
    EXPECT_EQ(peek(QStringLiteral("SELECT ms, regId, rawDate FROM registrations ORDER BY regId")),
              converted);
    EXPECT_EQ(peek(QStringLiteral("SELECT ms, regId, rawDate FROM outbox ORDER BY regId")),
              convertedWaiting);

    // Used again, in another zone: nothing converted twice.
    const LocalZone utc("UTC");
    QString error;
    ASSERT_TRUE(ArchiveFile::Ensure(folder(), &error)) << error.toStdString();
    EXPECT_EQ(peek(QStringLiteral("SELECT ms, regId, rawDate FROM registrations ORDER BY regId")),
              converted);
    const ArchiveLoadResult loaded = LoadFromArchiveFile(
        connection(), archivePath(),
        ArchiveQuery::forDates(QDate(2023, 5, 17), QDate(2023, 5, 17), {}), m_progress);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    EXPECT_EQ(QueryRows(connection(),
                        QStringLiteral("SELECT regId, datetime FROM reportTable ORDER BY regId")),
              (QStringList{"1|2023-05-17 00:00:01", "4|2023-05-17 9:00", "5|2023-05-17 10:00:00"}));
}

} // namespace
