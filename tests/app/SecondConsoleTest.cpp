// Two consoles on one data folder: the second does not wipe the first one's work. The first
// console is the real program in a process of its own; the second is the window under test.
#include "MainFormFixture.h"
#include "app/MessageBox.h"
#include "storage/FolderLock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {

// Only stops a program that hangs from blocking the suite; nothing here is about speed.
constexpr int kWaitMs = 60000;

const QString kProgram = QStringLiteral(KVARNEL_BIN_DIR "/kvarnel");
const QString kTitleSuffix = QStringLiteral(" (только чтение)");

class SecondConsoleTest : public MainFormFixture {
protected:
    void TearDown() override
    {
        MainFormFixture::TearDown();
        stopFirstConsole();
    }

    // Starts the program on the fixture's folder and returns once its start-up has emptied
    // the report table seeded beforehand: its last write of the start-up.
    void startFirstConsole()
    {
        seedSql({QStringLiteral("INSERT INTO reportTable (regId, weightGr) VALUES (1, 500)")});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_first.setProcessEnvironment(environment);
        m_first.start(kProgram, {QStringLiteral("--data-dir"), m_home.dataFolder()});
        ASSERT_TRUE(m_first.waitForStarted(kWaitMs));
        const bool started = QTest::qWaitFor(
            [this] { return m_first.state() != QProcess::Running || reportRows() == 0; }, kWaitMs);
        ASSERT_TRUE(started && m_first.state() == QProcess::Running)
            << m_first.readAllStandardError().toStdString();
    }

    void stopFirstConsole()
    {
        if (m_first.state() == QProcess::NotRunning) {
            return;
        }
        m_first.terminate();
        if (!m_first.waitForFinished(kWaitMs)) {
            m_first.kill();
            m_first.waitForFinished();
        }
    }

    // Rows of `reportTable` as another program reads them; -1 while the file is busy.
    qint64 reportRows(const QString& statement = {})
    {
        qint64 rows = -1;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
            db.setDatabaseName(m_home.dataFolder() + QStringLiteral("Kvarnel.db"));
            if (db.open()) {
                QSqlQuery query(db);
                if (!statement.isEmpty()) {
                    query.exec(statement);
                }
                if (query.exec(QStringLiteral("SELECT COUNT(*) FROM reportTable")) &&
                    query.next()) {
                    rows = query.value(0).toLongLong();
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
        return rows;
    }

    QProcess m_first;
};

TEST_F(SecondConsoleTest, SecondConsoleOpensReadOnlyAndLeavesTheFirstOnesWorkAlone)
{
    startFirstConsole();
    // The first console's downloaded registrations and its log.
    ASSERT_EQ(reportRows(QStringLiteral(
                  "WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM n "
                  "WHERE value < 500) INSERT INTO reportTable (regId, weightGr) "
                  "SELECT value, 500 FROM n")),
              500);
    QFile log(m_home.dataFolder() + QStringLiteral("tLog.txt"));
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write("first console\r\n");
    log.close();

    MessageBox::setNextAnswer(QMessageBox::Yes);
    TMainForm& window = startWindow();

    ASSERT_EQ(MessageBox::shown().size(), 1);
    const QString text = MessageBox::last().text;
    EXPECT_TRUE(text.contains(QStringLiteral("уже открыта")) &&
                text.contains(QString::number(m_first.processId())) &&
                text.contains(QStringLiteral("kvarnel")))
        << text.toStdString();
    EXPECT_TRUE(window.readOnly());
    EXPECT_TRUE(window.windowTitle().endsWith(kTitleSuffix)) << window.windowTitle().toStdString();
    EXPECT_EQ(reportRows(), 500);
    EXPECT_EQ(QFileInfo(log.fileName()).size(), 15);
    // It reads the first one's work, and cannot write over it.
    EXPECT_EQ(window.connection().count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable")),
              500);
    QString error;
    EXPECT_FALSE(window.connection().exec(QStringLiteral("DELETE FROM reportTable"), &error));
    EXPECT_EQ(reportRows(), 500);
    EXPECT_EQ(m_first.state(), QProcess::Running);
}

TEST_F(SecondConsoleTest, QuitLeavesTheFolderUntouched)
{
    seedSql({QStringLiteral("INSERT INTO reportTable (regId, weightGr) VALUES (1, 500)")});
    // This test program plays the first console.
    FolderLock first(m_home.dataFolder(), FolderLock::Role::Console);
    ASSERT_EQ(first.acquire(), FolderLock::Outcome::Taken);

    MessageBox::setNextAnswer(QMessageBox::No);
    TMainForm& window = startWindow();
    EXPECT_TRUE(window.startDeclined());
    EXPECT_FALSE(window.connection().isOpen());
    EXPECT_EQ(reportRows(), 1);
    EXPECT_TRUE(
        MessageBox::last().text.contains(QString::number(QCoreApplication::applicationPid())));
}

TEST_F(SecondConsoleTest, AfterTheFirstConsoleEndsTheNextOneOwnsTheFolder)
{
    const struct {
        const char* name;
        bool killed; // ended without a word: the lock file stays behind
    } endings[] = {{"closed", false}, {"killed", true}};
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        startFirstConsole();
        if (ending.killed) {
            m_first.kill();
            m_first.waitForFinished();
            EXPECT_TRUE(QFile::exists(m_home.dataFolder() + QStringLiteral("console.lock")));
        } else {
            stopFirstConsole();
        }
        TMainForm& window = startWindow();
        EXPECT_TRUE(MessageBox::shown().isEmpty());
        EXPECT_FALSE(window.readOnly());
        EXPECT_FALSE(window.windowTitle().endsWith(kTitleSuffix));
        EXPECT_EQ(reportRows(), 0);
        m_window->close();
        m_window.reset();
    }
}

} // namespace
