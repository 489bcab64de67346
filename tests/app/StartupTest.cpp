#include "MainFormFixture.h"
#include "app/MessageBox.h"
#include "storage/Database.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>

namespace {

using StartupTest = MainFormFixture;

qint64 rowCount(TMainForm& window, const QString& table)
{
    return window.connection().count(QStringLiteral("SELECT COUNT(*) AS cnt FROM ") + table);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

TEST_F(StartupTest, FirstStartCreatesFoldersDatabaseAndEmptyLogAndOpensOnScales)
{
    ASSERT_FALSE(QDir(m_home.home() + QStringLiteral("/Tovlin")).exists());
    TMainForm& window = startWindow();
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_EQ(window.dataFolder(), m_home.dataFolder());
    EXPECT_TRUE(QFileInfo(m_home.dataFolder()).isDir());
    EXPECT_TRUE(QFile::exists(m_home.dataFolder() + QStringLiteral("Kvarnel.db")));
    EXPECT_EQ(QFileInfo(m_home.dataFolder() + QStringLiteral("tLog.txt")).size(), 0);
    for (const TableStatement& table : kTableStatements) {
        EXPECT_EQ(rowCount(window, QString::fromLatin1(table.name)), 0) << table.name;
    }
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
    EXPECT_FALSE(reportPages->tabBar()->isVisible());
    EXPECT_EQ(reportPages->widget(0)->objectName(), QStringLiteral("ReportRegsSheet"));
}

TEST_F(StartupTest, RegisteredUnitOpensOnGoodsAndRestartKeepsOnlyWhatLasts)
{
    seedSql({QStringLiteral("INSERT INTO scales (connection, name) VALUES ('127.0.0.1:5001', 'Весы 1')"),
             QStringLiteral("INSERT INTO packTable (code, name) VALUES ('101', 'Сахар')"),
             QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES ('7', 'Петров', '1234')"),
             QStringLiteral("INSERT INTO reportTable (regId, weightGr) VALUES (1, 500)"),
             QStringLiteral("INSERT INTO reportScales (name) VALUES ('x')"),
             QStringLiteral("INSERT INTO reportOperators (packCode) VALUES ('101')"),
             QStringLiteral("INSERT INTO reportGoods (operatorCode) VALUES ('7')")});
    TMainForm& window = startWindow();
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
    const QByteArray bytes = QByteArray("This is the user's own file, not a database.\n").repeated(200);
    QFile file(m_home.dataFolder() + QStringLiteral("Kvarnel.db"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    TMainForm& window = startWindow();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().icon, QMessageBox::Critical);
    EXPECT_TRUE(MessageBox::last().text.contains(QStringLiteral("not a database"))) << MessageBox::last().text.toStdString();
    EXPECT_FALSE(window.connection().isOpen());
    auto* pageControl = find<QTabWidget>(QStringLiteral("PageControl"));
    for (int index = 0; index < pageControl->count(); ++index) {
        pageControl->setCurrentIndex(index);
    }
    window.close();
    EXPECT_EQ(fileBytes(m_home.dataFolder() + QStringLiteral("Kvarnel.db")), bytes);
}

TEST_F(StartupTest, LockedDatabaseIsReportedAndKeepsItsRows)
{
    seedSql({QStringLiteral("INSERT INTO packTable (code, name) VALUES ('101', 'Сахар')")});
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(m_home.dataFolder() + QStringLiteral("Kvarnel.db"));
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        TMainForm& window = startWindow();
        ASSERT_FALSE(MessageBox::shown().isEmpty());
        EXPECT_TRUE(MessageBox::last().text.contains(QStringLiteral("locked"))) << MessageBox::last().text.toStdString();
        EXPECT_FALSE(window.connection().isOpen());
        window.close();

        lock.exec(QStringLiteral("COMMIT"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    MessageBox::reset();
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
    EXPECT_FALSE(QFile::exists(m_home.dataFolder() + QStringLiteral("Kvarnel.db")));
    // The window stays as designed: the Reports sheet is current.
    EXPECT_EQ(currentSheetName(), QStringLiteral("ReportsSheet"));
}

} // namespace

namespace {

TEST_F(StartupTest, MissingUserDataLocationIsCreatedToo)
{
    const QString location = m_home.home() + QStringLiteral("/new-account/.local/share");
    qputenv("XDG_DATA_HOME", QFile::encodeName(location));
    TMainForm& window = startWindow();
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_EQ(window.dataFolder(), location + QStringLiteral("/Tovlin/Kvarnel/"));
    EXPECT_TRUE(window.connection().isOpen());
}

} // namespace
