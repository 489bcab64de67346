/*
 * Starts the main window on a temporary home and checks what start-up creates, empties and keeps,
 * and which sheet it opens on. It also checks how start-up reports each failure: a file that is
 * not a database, a damaged file, a file locked by another program, a log that cannot be created,
 * a data folder that cannot be created, and a compaction that runs out of disk. Each failure is
 * observed through the boxes that MessageBox records, the window's connection state and the status
 * line. Comparing the data file's bytes before and after shows that nothing was written to it. A
 * second group checks the access bits of what the program creates.
 */
#include "DamagedFile.h"
#include "MainFormFixture.h"
#include "OtherProgramLock.h"
#include "SmallDisk.h"
#include "app/MessageBox.h"
#include "storage/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

namespace {

using StartupTest = MainFormFixture;

qint64 rowCount(TMainForm& window, const QString& table)
{
    // The table name is joined into the statement as it stands, so only the fixed table names used
    // here are passed in.
    return window.connection().count(QStringLiteral("SELECT COUNT(*) AS cnt FROM ") + table);
}

QByteArray fileBytes(const QString& path)
{
    // The result of open is not checked; a file that cannot be read gives an empty array, so the
    // comparison that uses it fails instead of passing.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

TEST_F(StartupTest, FirstStartCreatesFoldersDatabaseAndEmptyLogAndOpensOnScales)
{
    // The "Tovlin" folder is absent before the start, which proves that start-up itself creates
    // it.
    ASSERT_FALSE(QDir(m_home.home() + QStringLiteral("/Tovlin")).exists());
    TMainForm& window = startWindow();
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_EQ(window.dataFolder(), m_home.dataFolder());
    EXPECT_TRUE(QFileInfo(m_home.dataFolder()).isDir());
    EXPECT_TRUE(QFile::exists(m_home.dataFolder() + QStringLiteral("Kvarnel.db")));
    EXPECT_EQ(QFileInfo(m_home.dataFolder() + QStringLiteral("tLog.txt")).size(), 0);
    // Every table in kTableStatements exists and is empty after the first start.
    for (const TableStatement& table : kTableStatements) {
        EXPECT_EQ(rowCount(window, QString::fromLatin1(table.name)), 0) << table.name;
    }
    // With an empty registry, the window opens on the "Весы" sheet.
    EXPECT_EQ(currentSheetName(), QStringLiteral("ScalesSheet"));
    EXPECT_EQ(window.windowTitle(),
              QStringLiteral("ТОВЛИН: Кварнель (v" KVARNEL_EXPECTED_VERSION ")"));
}

TEST_F(StartupTest, SheetsInPageOrderWithTheirCaptions)
{
    startWindow();
    auto* pageControl = find<QTabWidget>(QStringLiteral("PageControl"));
    const QStringList names = {"ScalesSheet", "ReportsSheet", "GoodsSheet", "OperatorsSheet"};
    const QStringList captions = {"Весы", "Отчеты", "Товары", "Операторы"};
    ASSERT_EQ(pageControl->count(), 4);
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(pageControl->widget(index)->objectName(), names[index]);
        EXPECT_EQ(pageControl->tabText(index), captions[index]);
    }
    EXPECT_EQ(pageControl->tabPosition(), QTabWidget::West);
    auto* reportPages = find<QTabWidget>(QStringLiteral("ReportPageControl"));
    // The report sub-pages have no visible tab bar, so the window's own controls choose the page,
    // not tabs.
    EXPECT_FALSE(reportPages->tabBar()->isVisible());
    EXPECT_EQ(reportPages->widget(0)->objectName(), QStringLiteral("ReportRegsSheet"));
}

TEST_F(StartupTest, RegisteredUnitOpensOnGoodsAndRestartKeepsOnlyWhatLasts)
{
    // One row goes into each of the three catalogue tables and into each of the four report
    // tables, so one start shows which tables keep their rows and which are emptied.
    seedSql({QStringLiteral(
                 "INSERT INTO scales (connection, name) VALUES ('127.0.0.1:5001', 'Весы 1')"),
             QStringLiteral("INSERT INTO packTable (code, name) VALUES ('101', 'Сахар')"),
             QStringLiteral(
                 "INSERT INTO operatorTable (code, name, pin) VALUES ('7', 'Петров', '1234')"),
             QStringLiteral("INSERT INTO reportTable (regId, weightGr) VALUES (1, 500)"),
             QStringLiteral("INSERT INTO reportScales (name) VALUES ('x')"),
             QStringLiteral("INSERT INTO reportOperators (packCode) VALUES ('101')"),
             QStringLiteral("INSERT INTO reportGoods (operatorCode) VALUES ('7')")});
    TMainForm& window = startWindow();
    // A registered unit makes the window open on the goods sheet.
    EXPECT_EQ(currentSheetName(), QStringLiteral("GoodsSheet"));
    for (const char* table : {"reportTable", "reportScales", "reportOperators", "reportGoods"}) {
        EXPECT_EQ(rowCount(window, QString::fromLatin1(table)), 0) << table;
    }
    for (const char* table : {"scales", "packTable", "operatorTable"}) {
        EXPECT_EQ(rowCount(window, QString::fromLatin1(table)), 1) << table;
    }

    // Whatever the log held, it is empty after a restart.
    QFile log(m_home.dataFolder() + QStringLiteral("tLog.txt"));
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write("old line\r\n");
    log.close();
    // A registration is added after the start, so the restart must empty the report table again,
    // not only the seeded one.
    window.connection().exec(QStringLiteral("INSERT INTO reportTable (regId) VALUES (2)"));
    TMainForm& again = restartWindow();
    EXPECT_EQ(QFileInfo(log).size(), 0);
    EXPECT_EQ(rowCount(again, QStringLiteral("reportTable")), 0);
    EXPECT_EQ(rowCount(again, QStringLiteral("scales")), 1);
}

// The start-up errors: the error's text is shown, the window opens without a connection,
// moving between sheets crashes nothing and nothing the user had is lost.
TEST_F(StartupTest, FileThatIsNotADatabaseIsReportedAndLeftUntouched)
{
    QDir().mkpath(m_home.dataFolder());
    // 45 bytes repeated 200 times gives 9000 bytes of plain text, which SQLite rejects as not a
    // database.
    const QByteArray bytes =
        QByteArray("This is the user's own file, not a database.\n").repeated(200);
    QFile file(m_home.dataFolder() + QStringLiteral("Kvarnel.db"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // The box waits for the window: never alone on an empty screen.
    m_window = std::make_unique<TMainForm>();
    // The window has been constructed but not shown, and no box has appeared yet; the box appears
    // only after show and the event loop run.
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    m_window->show();
    QCoreApplication::processEvents();
    TMainForm& window = *m_window;
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().icon, QMessageBox::Critical);
    // A Russian sentence with the file's full path and what to do, the engine's text after.
    const QString text = MessageBox::last().text;
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("Файл \"%1Kvarnel.db\" не является базой данных").arg(m_home.dataFolder())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("перенесите файл в другую папку")));
    EXPECT_TRUE(text.contains(QStringLiteral("Сведения для службы поддержки: ")))
        << text.toStdString();
    // The engine's own text follows the Russian sentence, for support.
    EXPECT_TRUE(text.contains(QStringLiteral("not a database"))) << text.toStdString();
    EXPECT_FALSE(window.connection().isOpen());
    auto* pageControl = find<QTabWidget>(QStringLiteral("PageControl"));
    // Every sheet is visited to show that switching sheets without a connection crashes nothing.
    for (int index = 0; index < pageControl->count(); ++index) {
        pageControl->setCurrentIndex(index);
    }
    window.close();
    // The file keeps all 9000 bytes, unchanged, after the window has closed.
    EXPECT_EQ(fileBytes(m_home.dataFolder() + QStringLiteral("Kvarnel.db")), bytes);
}

// A damaged file is reported and kept for a recovery: no table made afresh in it, no
// compaction that would drop what it cannot read, no start-up emptying of the report tables.
TEST_F(StartupTest, DamagedDatabaseIsReportedAndNeverWritten)
{
    // Each case damages the file in its own way, and `support` is the fragment of SQLite's error
    // text that the box must quote.
    struct Case {
        const char* what;
        bool (*damage)(const QString& path);
        const char* support; // a fragment of SQLite's text for support
    };
    const Case cases[] = {
        {"schema page", &DamagedFile::ClearSchema, "no table in a file of"},
        {"index page", [](const QString& path) { return DamagedFile::BreakTree(path, "byName"); },
         "invalid page number"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        // The data folder is removed on each pass, so that each case seeds and damages a fresh
        // file.
        QDir(m_home.dataFolder()).removeRecursively();
        QStringList seed{QStringLiteral("CREATE INDEX byName ON packTable (name)")};
        // 2000 rows fill packTable and its index "byName" over many pages, so the index can be
        // broken on its own.
        seed << QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO packTable (code, name) SELECT i, 'Товар номер ' || i FROM n");
        // A report row is seeded because start-up's emptying of the report tables would delete it;
        // unchanged bytes then show that no emptying ran.
        seed << QStringLiteral("INSERT INTO reportTable (regId) VALUES (1)");
        seedSql(seed);
        const QString path = m_home.dataFolder() + QStringLiteral("Kvarnel.db");
        ASSERT_TRUE(item.damage(path));
        // The bytes are taken after the damage, so the comparison at the end checks only what
        // start-up did.
        const QByteArray bytes = DamagedFile::Bytes(path);

        // Clears the boxes of the previous case, so each case counts exactly one box of its own.
        MessageBox::reset();
        TMainForm& window = startWindow();
        ASSERT_EQ(MessageBox::shown().size(), 1);
        EXPECT_EQ(MessageBox::last().icon, QMessageBox::Critical);
        const QString text = MessageBox::last().text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Файл \"%1\"").arg(path))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("повреждён"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("перенесите файл в другую папку")));
        EXPECT_TRUE(text.contains(QStringLiteral("Сведения для службы поддержки: ")));
        EXPECT_TRUE(text.contains(QString::fromLatin1(item.support))) << text.toStdString();
        EXPECT_FALSE(window.connection().isOpen());
        window.close();
        // The window is destroyed before the comparison, so nothing written while it closes can
        // escape the check.
        m_window.reset();
        EXPECT_TRUE(DamagedFile::Bytes(path) == bytes);
    }
}

TEST_F(StartupTest, LockedDatabaseIsReportedAndKeepsItsRows)
{
    seedSql({QStringLiteral("INSERT INTO packTable (code, name) VALUES ('101', 'Сахар')")});
    {
        // The lock lasts until the end of this block, so the whole first start runs against a file
        // that another program holds.
        const OtherProgramLock lock(m_home.dataFolder() + QStringLiteral("Kvarnel.db"));
        TMainForm& window = startWindow();
        ASSERT_FALSE(MessageBox::shown().isEmpty());
        const QString text = MessageBox::last().text;
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("База данных \"%1Kvarnel.db\" занята другой программой.")
                                .arg(m_home.dataFolder())))
            << text.toStdString();
        // The engine's "locked" text follows the Russian sentence.
        EXPECT_TRUE(text.contains(QStringLiteral("locked"))) << text.toStdString();
        EXPECT_FALSE(window.connection().isOpen());
        // The window is closed inside the block, before the lock is released.
        window.close();
    }
    MessageBox::reset();
    // Once the lock is gone, a restart opens with no box and finds the seeded row still there.
    TMainForm& window = restartWindow();
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_EQ(rowCount(window, QStringLiteral("packTable")), 1);
}

TEST_F(StartupTest, LogThatCannotBeCreatedStopsTheStartWithItsError)
{
    // A folder in the log file's place: not creatable even for root.
    ASSERT_TRUE(QDir().mkpath(m_home.dataFolder() + QStringLiteral("tLog.txt")));
    TMainForm& window = startWindow();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_TRUE(MessageBox::last().text.contains(QStringLiteral("tLog.txt")));
    EXPECT_FALSE(window.connection().isOpen());
    // The log is created before the database, so when the log fails, start-up stops before it
    // makes the data file.
    EXPECT_FALSE(QFile::exists(m_home.dataFolder() + QStringLiteral("Kvarnel.db")));
    // The window stays as designed: the Reports sheet is current.
    EXPECT_EQ(currentSheetName(), QStringLiteral("ReportsSheet"));
}

} // namespace

namespace {

TEST_F(StartupTest, MissingUserDataLocationIsCreatedToo)
{
    // No part of this path exists, so start-up has to create the whole chain of folders down to
    // its own.
    const QString location = m_home.home() + QStringLiteral("/new-account/.local/share");
    qputenv("XDG_DATA_HOME", QFile::encodeName(location));
    TMainForm& window = startWindow();
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    // The data folder ends with a slash, which is what the tests rely on when they append file
    // names such as "Kvarnel.db" directly.
    EXPECT_EQ(window.dataFolder(), location + QStringLiteral("/Tovlin/Kvarnel/"));
    EXPECT_TRUE(window.connection().isOpen());
}

} // namespace

namespace {

using StartupFilesTest = MainFormFixture;

QFile::Permissions modeOf(const QString& path)
{
    // Only the nine access bits; Qt also reports the owner's as "user" bits.
    return QFileInfo(path).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

// The documents sent to the units hold the operators' PINs: other accounts of the computer
// read nothing the program creates in its folder.
TEST_F(StartupFilesTest, FoldersAndFilesTheProgramCreatesAreTheOwnersOnly)
{
    startWindow();
    // The folders the program creates have mode 0700 and its files have mode 0600, with no group
    // or other bits.
    const QFile::Permissions folder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions file = QFile::ReadOwner | QFile::WriteOwner;
    EXPECT_EQ(modeOf(m_home.home() + QStringLiteral("/Tovlin")), folder);
    EXPECT_EQ(modeOf(m_home.dataFolder()), folder);
    EXPECT_EQ(modeOf(m_home.dataFolder() + QStringLiteral("Kvarnel.db")), file);
    EXPECT_EQ(modeOf(m_home.dataFolder() + QStringLiteral("tLog.txt")), file);
}

TEST_F(StartupFilesTest, AnExistingFolderKeepsItsMode)
{
    ASSERT_TRUE(QDir().mkpath(m_home.dataFolder()));
    // Mode 0755 is given to a folder that exists before the start; start-up must leave it as it
    // is.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(m_home.dataFolder(), open));
    startWindow();
    EXPECT_EQ(modeOf(m_home.dataFolder()), open);
}

TEST_F(StartupFilesTest, AFolderThatCannotBeCreatedIsNamed)
{
    // A file where the "Tovlin" folder belongs.
    QFile blocker(m_home.home() + QStringLiteral("/Tovlin"));
    // A plain file named "Tovlin" stands where the folder belongs, so the folder cannot be
    // created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TMainForm& window = startWindow();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    // The box names the folder it could not create, with the trailing slash, under the home.
    EXPECT_TRUE(MessageBox::last().text.startsWith(
        QStringLiteral("Не удалось создать папку данных \"%1/Tovlin/\"").arg(m_home.home())))
        << MessageBox::last().text.toStdString();
    EXPECT_FALSE(window.connection().isOpen());
}

// Compaction needs room for a copy of the file; without it the catalogues must stay usable.
TEST_F(StartupFilesTest, ACompactionThatFailsOnAFullDiskIsOnlyANote)
{
    // 8 << 20 gives an 8 MiB disk under the home; when it cannot be set up, the test is skipped
    // and the reason is given.
    SmallDisk disk(8 << 20, m_home.home());
    if (!disk.usable()) {
        GTEST_SKIP() << disk.why().toStdString();
    }
    QStringList seed{QStringLiteral("INSERT INTO packTable (code, name) VALUES ('101', 'Сахар')")};
    seed << QStringLiteral("CREATE TABLE padding (text TEXT)");
    // 3000 rows of 1000 hex characters each (500 random bytes) add about 3 MB to the file, far
    // more than the room left for a copy.
    seed << QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO padding SELECT hex(randomblob(500)) FROM n");
    seedSql(seed);
    // Only 64 << 10 = 65536 bytes are left free, so a compaction that needs a copy of the file
    // runs out of space.
    ASSERT_TRUE(disk.leaveFree(64 << 10));

    TMainForm& window = startWindow();
    // A failed compaction shows no box; it leaves only a note in the status line.
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << MessageBox::last().text.toStdString();
    ASSERT_TRUE(window.connection().isOpen());
    EXPECT_EQ(window.connection().count(QStringLiteral("SELECT COUNT(*) AS cnt FROM packTable")),
              1);
    auto* statusLine = find<QStatusBar>(QStringLiteral("StatusLine"));
    EXPECT_TRUE(statusLine->currentMessage().startsWith(QStringLiteral(
        "Сжатие базы данных при запуске не выполнено; работа продолжается как обычно.")))
        << statusLine->currentMessage().toStdString();
    // The note also says that space ran out ("места").
    EXPECT_TRUE(statusLine->currentMessage().contains(QStringLiteral("места")));
    window.close();
    m_window.reset();
    // The disk is refilled with space only after the window is gone, so the window never has room
    // to finish the compaction during the test.
    disk.unfill();
}

} // namespace
