// The archive file gives the pages of removed registrations back to the disk: a file made in
// the incremental form in steps (a stop keeps what is freed so far), an older file by a
// rebuild in that form (a stop undoes it whole). The rows left are untouched either way.
#include "archive/ArchiveSpace.h"
#include "QuietProgress.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveHandle.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ArchiveSpaceTest : public ::testing::Test {
protected:
    // 20,000 registrations with long names (about 10 MB), of which all but 50 are removed.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        QString error;
        ASSERT_TRUE(ArchiveFile::Ensure(m_folder.path(), &error)) << error.toStdString();
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
             "INSERT INTO registrations (ms, scalesCode, regId, packName, weightGr) "
             "SELECT i * 1000, 'U1', i, printf('%.400c', 'x'), 500 FROM n");
    }

    void exec(const char* sql)
    {
        const ArchiveHandle file(path());
        ASSERT_EQ(sqlite3_exec(file.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << file.errorText().toStdString();
    }
    qint64 single(const char* sql) const { return ArchiveHandle(path()).single(sql); }
    QString path() const { return ArchiveFile::path(m_folder.path()); }
    qint64 bytes() const { return QFileInfo(path()).size(); }

    void removeMost() { exec("DELETE FROM registrations WHERE regId > 50"); }

    // What every case keeps: the rows left, sound.
    void expectSound()
    {
        EXPECT_EQ(single("SELECT count(*) FROM registrations"), 50);
        const ArchiveHandle file(path());
        SqliteStatement check(file.get(), "PRAGMA integrity_check");
        ASSERT_TRUE(check && sqlite3_step(check.get()) == SQLITE_ROW);
        EXPECT_EQ(ColumnText(check.get(), 0), "ok");
    }

    QTemporaryDir m_folder;
};

TEST_F(ArchiveSpaceTest, ANewFileGivesTheRemovedRowsSpaceBackInSteps)
{
    EXPECT_EQ(single("PRAGMA auto_vacuum"), 2);
    removeMost();
    const qint64 full = bytes();
    QuietProgress progress;
    const ArchiveSpace::Result result = ArchiveSpace::Reclaim(path(), progress);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.bytesBefore, full);
    EXPECT_EQ(result.bytesAfter, bytes());
    EXPECT_LT(result.bytesAfter, full / 10);
    EXPECT_GT(progress.moves, 1) << "the bar follows the steps";
    EXPECT_EQ(single("PRAGMA freelist_count"), 0);
    expectSound();
}

TEST_F(ArchiveSpaceTest, AStopKeepsWhatIsFreedSoFar)
{
    removeMost();
    const qint64 full = bytes();
    QuietProgress progress;
    progress.cancelAt = 1;
    const ArchiveSpace::Result result = ArchiveSpace::Reclaim(path(), progress);
    EXPECT_TRUE(result.cancelled);
    EXPECT_LT(result.bytesAfter, full);
    EXPECT_GT(single("PRAGMA freelist_count"), 0) << "stopped after the first step";
    expectSound();

    // The next removal's pass frees the rest.
    QuietProgress again;
    EXPECT_TRUE(ArchiveSpace::Reclaim(path(), again).ok());
    EXPECT_EQ(single("PRAGMA freelist_count"), 0);
}

// A file made before the incremental form: rebuilt in it once, or left exactly as it was when
// stopped.
TEST_F(ArchiveSpaceTest, AnOlderFileIsRebuiltOnceOrLeftWholeWhenStopped)
{
    exec("PRAGMA auto_vacuum = NONE; VACUUM");
    ASSERT_EQ(single("PRAGMA auto_vacuum"), 0);
    removeMost();
    const qint64 full = bytes();

    QuietProgress stopped;
    stopped.cancelled = true;
    const ArchiveSpace::Result kept = ArchiveSpace::Reclaim(path(), stopped);
    EXPECT_TRUE(kept.cancelled);
    EXPECT_TRUE(kept.ok()) << kept.error.toStdString();
    EXPECT_EQ(bytes(), full);
    EXPECT_EQ(single("PRAGMA auto_vacuum"), 0);
    expectSound();

    QuietProgress progress;
    const ArchiveSpace::Result rebuilt = ArchiveSpace::Reclaim(path(), progress);
    ASSERT_TRUE(rebuilt.ok()) << rebuilt.error.toStdString();
    EXPECT_LT(rebuilt.bytesAfter, full / 10);
    EXPECT_EQ(single("PRAGMA auto_vacuum"), 2);
    expectSound();
}

} // namespace
