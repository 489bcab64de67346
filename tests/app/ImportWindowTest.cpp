/*
 * Tests ImportRegistrations against the running main window and checks what it stores in
 * reportTable, what its result reports, and how the window's ProgressPanel reacts. Each test
 * starts the window from MainFormFixture and writes a JSON fixture into the window's data folder
 * under a chosen file name. It then runs the import and reads back the result, the panel, the
 * panel's HideTimer and the table rows. The last test holds a read on the same database file
 * through a second Qt SQL connection, so the import's commit cannot go through.
 */
#include "MainFormFixture.h"
#include "TempDatabase.h"
#include "app/ProgressPanel.h"
#include "registrations/RegistrationImport.h"

#include <QFile>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// ASSERT_* in a void helper returns only from the helper, so a failed write is recorded but the
// calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // QFile::write returns the count actually written, so a short write fails here rather than
    // leaving a truncated fixture.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// EXPECT rather than ASSERT because the helper returns a value; a file that fails to open yields
// an empty array from readAll.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(KVARNEL_TEST_DATA_DIR "/import/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Ordering by id keeps the rows in insertion order, so a whole list can be compared with one
// expected QStringList.
QStringList tableRows(Connection& connection, const char* columns)
{
    return QueryRows(
        connection,
        QStringLiteral("SELECT %1 FROM reportTable ORDER BY id").arg(QString::fromLatin1(columns)));
}

// ---- Through the main window, whose progress display the import drives ----

using ImportWindowTest = MainFormFixture;

// two.json holds two registrations: the panel counts both as steps although only one is stored.
TEST_F(ImportWindowTest, ProgressStepsForEveryRegistrationStoredOrNot)
{
    TMainForm& window = startWindow();
    // A file named reg1.json is taken as a document, unlike packTable.json in the next test.
    writeFile(window.dataFolder() + QStringLiteral("reg1.json"), fixture("two.json"));
    const RegistrationImportResult result =
        ImportRegistrations(window.connection(), window.dataFolder(), window);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.stored, 1); // the first one has no weight
    auto* panel = find<ProgressPanel>(QStringLiteral("ProgressPanel"));
    EXPECT_EQ(panel->total(), 2);
    EXPECT_EQ(panel->completed(), 2);
    EXPECT_EQ(find<QLabel>(QStringLiteral("ProgressTextPanel"))->text(),
              QStringLiteral("Обработка данных..."));
    // Ended: the panel goes a second later.
    EXPECT_TRUE(panel->isVisible());
    // Right after the end the panel is still shown, and its hiding waits on this running timer.
    EXPECT_TRUE(panel->findChild<QTimer*>(QStringLiteral("HideTimer"))->isActive());
    EXPECT_EQ(tableRows(window.connection(), "regId, weightKg, operatorName"),
              (QStringList{"2|1,001|Иванов И.И."}));
}

// A file under another name is not counted as a document, and the import still leaves reportTable
// empty.
TEST_F(ImportWindowTest, NoDocumentLeavesTheTableEmptyAndNoProgressShown)
{
    TMainForm& window = startWindow();
    // A row that is present before the import, so the empty table afterwards shows the import
    // cleared it.
    window.connection().exec(
        QStringLiteral("INSERT INTO reportTable (regId, weightGr) VALUES (77, 1)"));
    writeFile(window.dataFolder() + QStringLiteral("packTable.json"), fixture("two.json"));
    const RegistrationImportResult result =
        ImportRegistrations(window.connection(), window.dataFolder(), window);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.documents, 0);
    EXPECT_TRUE(tableRows(window.connection(), "regId").isEmpty());
    auto* panel = find<ProgressPanel>(QStringLiteral("ProgressPanel"));
    // With no document, progress never begins: the panel stays hidden and its timer idle.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->findChild<QTimer*>(QStringLiteral("HideTimer"))->isActive());
}

} // namespace

namespace {

// The commit runs aside while the window answers: a reader's lock that holds it off is named.
TEST_F(ImportWindowTest, CommitHeldOffByAReaderNamesTheLock)
{
    TMainForm& window = startWindow();
    writeFile(window.dataFolder() + QStringLiteral("reg1.json"), fixture("two.json"));
    const QString readerName = QStringLiteral("reader");
    {
        // A connection under its own name, so it does not replace the window's default connection.
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), readerName);
        reader.setDatabaseName(window.dataFolder() + QStringLiteral("Kvarnel.db"));
        ASSERT_TRUE(reader.open());
        QSqlQuery reading(reader);
        // In SQLite a plain BEGIN takes no lock by itself; the SELECT inside it is what starts the
        // read the commit must wait for.
        ASSERT_TRUE(reading.exec(QStringLiteral("BEGIN")));
        ASSERT_TRUE(reading.exec(QStringLiteral("SELECT regId FROM reportTable")));
        const RegistrationImportResult result =
            ImportRegistrations(window.connection(), window.dataFolder(), window);
        // startsWith because more text may follow the sentence that names the database file built
        // from the data folder.
        EXPECT_TRUE(result.error.startsWith(
            QStringLiteral("База данных \"%1Kvarnel.db\" занята другой программой.")
                .arg(window.dataFolder())))
            << result.error.toStdString();
        // Ends the statement before the rollback, so the read is released and close leaves no
        // query open.
        reading.finish();
        QSqlQuery(reader).exec(QStringLiteral("ROLLBACK"));
        reader.close();
    }
    // Called outside the block so that the QSqlDatabase and QSqlQuery objects are destroyed first;
    // Qt warns about a connection removed while still in use.
    QSqlDatabase::removeDatabase(readerName);
}

} // namespace
