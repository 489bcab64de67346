// The data folder's lock per role: one console and one collector side by side, never two of
// one role, and a lock left by a process that has ended taken over.
#include "storage/FolderLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Role = FolderLock::Role;
using Outcome = FolderLock::Outcome;

// Each test gets its own temporary folder, removed with the fixture. folder() ends with a slash
// because lock file paths are joined onto it by plain concatenation, as the takeover test does
// with fileName().
class FolderLockTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }

    QTemporaryDir m_dir;
};

TEST_F(FolderLockTest, SecondOfOneRoleIsRefusedAndToldWhoHoldsTheFolder)
{
    // Both roles go through the same steps, so a refusal is checked for each role on its own and
    // not only for whichever role comes first.
    for (const Role role : {Role::Console, Role::Collector}) {
        auto first = std::make_unique<FolderLock>(folder(), role);
        ASSERT_EQ(first->acquire(), Outcome::Taken);
        FolderLock second(folder(), role);
        EXPECT_EQ(second.acquire(), Outcome::HeldByOther);
        EXPECT_FALSE(second.held());
        // The refused lock reports who holds the folder. Both locks live in this process, so the
        // pid and program name are this test's own, and the host comes back empty.
        const FolderLock::Holder holder = second.holder();
        EXPECT_EQ(holder.pid, QCoreApplication::applicationPid());
        EXPECT_EQ(holder.program, QCoreApplication::applicationName());
        EXPECT_TRUE(holder.host.isEmpty()) << holder.host.toStdString();

        // Destroying the first lock releases it, so the same refused object succeeds on a second
        // acquire(). A refusal leaves it usable.
        first.reset();
        EXPECT_EQ(second.acquire(), Outcome::Taken);
    }
}

TEST_F(FolderLockTest, ConsoleAndCollectorShareTheFolder)
{
    FolderLock console(folder(), Role::Console);
    FolderLock collector(folder(), Role::Collector);
    EXPECT_EQ(console.acquire(), Outcome::Taken);
    EXPECT_EQ(collector.acquire(), Outcome::Taken);
    EXPECT_NE(console.filePath(), collector.filePath());
}

TEST_F(FolderLockTest, LockOfAnEndedProcessIsTakenOver)
{
    // Running a command that exits at once gives the id of a process known to have ended;
    // waitForFinished makes sure it is gone before that id goes into the file.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 deadPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());

    // The lock file as that process would have left it: this program's own, with its id.
    const QString path = folder() + FolderLock::fileName(Role::Console);
    // A real lock is taken only to get the exact file layout this program writes; the file is read
    // while the lock is still held.
    QByteArray contents;
    {
        FolderLock own(folder(), Role::Console);
        ASSERT_EQ(own.acquire(), Outcome::Taken);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents = file.readAll();
    }
    // Only the first line, the pid, is swapped for the dead one; the rest of the contents stay as
    // written, so the file differs from a live lock in its id alone.
    const qsizetype firstLineEnd = contents.indexOf('\n');
    ASSERT_GT(firstLineEnd, 0);
    ASSERT_EQ(contents.left(firstLineEnd).toLongLong(), QCoreApplication::applicationPid());
    contents.replace(0, firstLineEnd, QByteArray::number(deadPid));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    FolderLock next(folder(), Role::Console);
    EXPECT_EQ(next.acquire(), Outcome::Taken);
    EXPECT_TRUE(next.held());
}

TEST_F(FolderLockTest, FolderWithoutRoomForALockIsUnavailableNotHeld)
{
    // A folder that does not exist leaves no room for a lock file, which must be reported as
    // Unavailable, apart from HeldByOther.
    FolderLock lock(folder() + QStringLiteral("missing/"), Role::Console);
    EXPECT_EQ(lock.acquire(), Outcome::Unavailable);
}

} // namespace
