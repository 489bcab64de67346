#include "collection/ImportJob.h"
#include "QuietProgress.h"
#include "ScalesSimulator.h"
#include "TempDatabase.h"
#include "archive/ArchiveFile.h"
#include "scales/ScalesList.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// The whole road of a download (units on loopback, documents, reportTable, the archive file)
// run by a program without a window, as the collector will run it.
class ImportJobTest : public ::testing::Test {
protected:
    void addUnit(const ScalesSimulator& simulator, const char* code)
    {
        m_database.exec(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, "
                                       "scalesCode, lastRegsDate, regsStatus) "
                                       "VALUES (0, 1, '%1', 'x', '%2', 'earlier', '')")
                            .arg(simulator.connection(), QString::fromLatin1(code)));
    }

    ImportJob::Result run()
    {
        ScalesList scales(m_database.connection());
        EXPECT_TRUE(scales.refresh());
        return ImportJob(m_database.connection(), scales, m_progress, m_database.folder())
            .run(QDate(2023, 5, 1), QDate(2023, 5, 17));
    }

    qint64 archived()
    {
        const QString name = QStringLiteral("archive-peek");
        qint64 count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(ArchiveFile::path(m_database.folder()));
            QSqlQuery query(db);
            if (db.open() && query.exec(QStringLiteral("SELECT count(*) FROM registrations")) &&
                query.next()) {
                count = query.value(0).toLongLong();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return count;
    }

    TempDatabase m_database;
    QuietProgress m_progress;
};

TEST_F(ImportJobTest, DownloadsImportsAndArchivesWithoutAWindow)
{
    // No application object that could show anything.
    ASSERT_STREQ(QCoreApplication::instance()->metaObject()->className(), "QCoreApplication");
    ScalesSimulator answering({"--code", "17", "--report-count", "3"});
    ScalesSimulator failing({"--code", "5", "--fault", "404@/get_reportTable"});
    addUnit(answering, "17");
    addUnit(failing, "5");

    const ImportJob::Result result = run();

    // A unit that fails only marks its row; the others' registrations go everywhere.
    EXPECT_TRUE(result.download.ok()) << result.download.error.toStdString();
    EXPECT_FALSE(result.download.cancelled);
    EXPECT_TRUE(result.import.ok()) << result.import.error.toStdString();
    EXPECT_EQ(result.import.stored, 3);
    EXPECT_EQ(result.import.archived, 3);
    EXPECT_TRUE(result.archive.ok()) << result.archive.error.toStdString();
    EXPECT_TRUE(result.unreadable.ok());
    EXPECT_TRUE(result.waitingNote.isEmpty());
    EXPECT_EQ(m_database.scalar(QStringLiteral("SELECT count(*) FROM reportTable")).toInt(), 3);
    EXPECT_EQ(archived(), 3);
    EXPECT_EQ(QueryRows(m_database.connection(),
                        QStringLiteral("SELECT regsStatus FROM scales ORDER BY id")),
              (QStringList{"OK", "Ошибка"}));

    // The same weighings again: reportTable holds them, the archive keeps them once.
    const ImportJob::Result again = run();
    EXPECT_EQ(again.import.stored, 3);
    EXPECT_EQ(again.import.archived, 0);
    EXPECT_EQ(archived(), 3);
}

TEST_F(ImportJobTest, AStopInTheDownloadImportsNothing)
{
    ScalesSimulator hanging({"--code", "17", "--fault", "hang@/get_reportTable"});
    addUnit(hanging, "17");
    m_database.exec(QStringLiteral("INSERT INTO reportTable (regId, weightGr) VALUES (77, 1)"));
    m_progress.cancelled = true;

    const ImportJob::Result result = run();

    EXPECT_TRUE(result.download.cancelled);
    EXPECT_EQ(result.import.documents, 0);
    // The list of the earlier download stays as it was; the unit keeps its state.
    EXPECT_EQ(QueryRows(m_database.connection(), QStringLiteral("SELECT regId FROM reportTable")),
              (QStringList{"77"}));
    EXPECT_EQ(QueryRows(m_database.connection(), QStringLiteral("SELECT lastRegsDate FROM scales")),
              (QStringList{"earlier"}));
}

} // namespace
