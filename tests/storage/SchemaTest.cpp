/*
 * Checks EnsureSchema against a database file in a temporary folder, using a raw Qt SQLite
 * connection named "check" that the fixture opens on demand. The tests cover a fresh file and
 * existing tables that must not be altered. They also cover parameterized failures, where a view
 * takes a table's name, a file whose schema page was zeroed, a folder that does not exist, and the
 * settings that Connection applies when it opens. Tests that write through the fixture close its
 * connection before calling EnsureSchema, and db() reopens it afterwards.
 */
#include "DamagedFile.h"
#include "storage/Connection.h"
#include "storage/Database.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A raw connection of the test's own to the database file in a temporary folder.
class SchemaTest : public ::testing::Test {
protected:
    // The trailing slash matters because the database path is built by appending the file name.
    void SetUp() override { m_folder = m_dir.path() + QLatin1Char('/'); }

    // The member copy is dropped first so that no handle to the "check" connection remains when it
    // is removed.
    void TearDown() override
    {
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    // The connection is added on first use and reopened whenever a test closed it, so checks after
    // EnsureSchema see the file as it left it.
    QSqlDatabase& db()
    {
        if (!m_db.isValid()) {
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            m_db.setDatabaseName(m_folder + QStringLiteral("Kvarnel.db"));
        }
        if (!m_db.isOpen()) {
            EXPECT_TRUE(m_db.open());
        }
        return m_db;
    }

    void run(const QString& sql)
    {
        QSqlQuery query(db());
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
    }

    QString scalar(const QString& sql)
    {
        QSqlQuery query(db());
        if (!query.exec(sql) || !query.next()) {
            return QStringLiteral("<none>");
        }
        return query.value(0).toString();
    }

    // Ordering by name uses SQLite's default binary comparison, so names in capitals sort before
    // lower-case ones.
    QStringList tableNames()
    {
        QStringList names;
        QSqlQuery query(db());
        query.exec(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
        while (query.next()) {
            names << query.value(0).toString();
        }
        return names;
    }

    QTemporaryDir m_dir;
    QString m_folder;
    QSqlDatabase m_db;
};

TEST_F(SchemaTest, FreshFileGetsTheSevenTablesExactlyAsWritten)
{
    const SchemaResult result = EnsureSchema(m_folder);
    ASSERT_TRUE(result.opened);
    EXPECT_EQ(result.outcome, 0);
    EXPECT_TRUE(QFile::exists(m_folder + QStringLiteral("Kvarnel.db")));
    for (const TableStatement& table : kTableStatements) {
        EXPECT_EQ(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='%1'")
                             .arg(QString::fromLatin1(table.name))),
                  QString::fromLatin1(table.createSql));
    }
    // And the console's own tables: nominal quantities, the archive's settings.
    for (const TableStatement& table : kOwnTableStatements) {
        EXPECT_EQ(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='%1'")
                             .arg(QString::fromLatin1(table.name))),
                  QString::fromLatin1(table.createSql));
    }
    // Eleven tables: the seven plus the four the console owns, as the other tests list them.
    EXPECT_EQ(tableNames().size(), 11);
    // The step is repeatable: nothing to do the second time.
    EXPECT_EQ(EnsureSchema(m_folder).outcome, 0);
    EXPECT_EQ(tableNames().size(), 11);
}

// SQLite table names ignore letter case, so PACKTABLE counts as packTable. It is not created
// again, and the row inserted into it is still found under the other spelling.
TEST_F(SchemaTest, ExistingTablesKeepTheirRowsAndLetterCaseCounts)
{
    run(QStringLiteral("CREATE TABLE PACKTABLE (id INTEGER PRIMARY KEY, code TEXT)"));
    run(QStringLiteral("INSERT INTO PACKTABLE (code) VALUES ('101')"));
    run(QStringLiteral("CREATE TABLE scales (id INTEGER PRIMARY KEY, connection TEXT)"));
    run(QStringLiteral("INSERT INTO scales (connection) VALUES ('127.0.0.1:5001')"));
    m_db.close();

    const SchemaResult result = EnsureSchema(m_folder);
    EXPECT_EQ(result.outcome, 0);
    EXPECT_EQ(tableNames(),
              (QStringList{"PACKTABLE", "archiveSettings", "collectionSettings", "collectionUnits",
                           "operatorTable", "packNominal", "reportGoods", "reportOperators",
                           "reportScales", "reportTable", "scales"}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT code FROM packTable")), QStringLiteral("101"));
    // Existing tables are never altered, even when their columns differ.
    EXPECT_EQ(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='scales'")),
              QStringLiteral("CREATE TABLE scales (id INTEGER PRIMARY KEY, connection TEXT)"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT connection FROM scales")),
              QStringLiteral("127.0.0.1:5001"));
}

// A view that occupies a table's name makes that table's creation fail for real.
struct FailureCase {
    // The names taken by views, the outcome EnsureSchema must return, and which of the seven
    // tables must still exist afterwards.
    QStringList occupied;
    int outcome;
    QStringList created;
};

// Each parameter runs on a fresh fixture, so each case starts from an empty folder.
class SchemaFailureTest : public SchemaTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SchemaFailureTest, FailedStepGivesItsOutcomeAndSkipsWhatTheRulesSay)
{
    for (const QString& name : GetParam().occupied) {
        run(QStringLiteral("CREATE VIEW %1 AS SELECT 1 AS x").arg(name));
    }
    m_db.close();
    const SchemaResult result = EnsureSchema(m_folder);
    ASSERT_TRUE(result.opened);
    EXPECT_EQ(result.outcome, GetParam().outcome);
    // The console's own tables come whatever happened to the seven.
    QStringList expected = GetParam().created + QStringList{"archiveSettings", "collectionSettings",
                                                            "collectionUnits", "packNominal"};
    // tableNames() returns names sorted, so the expected list is sorted the same way before
    // comparing.
    expected.sort();
    EXPECT_EQ(tableNames(), expected);
}

const QStringList kAfterOperators = {"reportTable", "scales", "reportScales", "reportOperators",
                                     "reportGoods"};

// A failed packTable gives -1 and stops all the rest; a failed operatorTable gives -2 after
// packTable alone. A failure in any of the last five gives its own number while the others are
// still created. With both reportTable and reportOperators taken, the later step's -7 is returned.
INSTANTIATE_TEST_SUITE_P(
    Steps, SchemaFailureTest,
    ::testing::Values(
        FailureCase{{"packTable"}, -1, {}}, FailureCase{{"operatorTable"}, -2, {"packTable"}},
        FailureCase{{"reportTable"},
                    -3,
                    {"packTable", "operatorTable", "scales", "reportScales", "reportOperators",
                     "reportGoods"}},
        FailureCase{{"scales"},
                    -4,
                    {"packTable", "operatorTable", "reportTable", "reportScales", "reportOperators",
                     "reportGoods"}},
        FailureCase{{"reportScales"},
                    -6,
                    {"packTable", "operatorTable", "reportTable", "scales", "reportOperators",
                     "reportGoods"}},
        FailureCase{
            {"reportOperators"},
            -7,
            {"packTable", "operatorTable", "reportTable", "scales", "reportScales", "reportGoods"}},
        FailureCase{{"reportGoods"},
                    -8,
                    {"packTable", "operatorTable", "reportTable", "scales", "reportScales",
                     "reportOperators"}},
        // Among failures of the last five steps the latest one's number stands.
        FailureCase{{"reportTable", "reportOperators"},
                    -7,
                    {"packTable", "operatorTable", "scales", "reportScales", "reportGoods"}}));

// Only an empty file (made by the start-up just before) gets its tables from nothing; one
// with pages but no schema has lost its schema page and is left as it is.
TEST_F(SchemaTest, AFileWithPagesButNoSchemaIsDamagedNotNew)
{
    // An empty file is treated as new and gets its tables; a row is added so the file has data
    // pages.
    const QString path = m_folder + QStringLiteral("Kvarnel.db");
    QFile empty(path);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    ASSERT_EQ(EnsureSchema(m_folder).outcome, 0);
    run(QStringLiteral("INSERT INTO packTable (code, name) VALUES ('101', 'Сахар')"));
    // The connection is closed before the bytes are changed so nothing cached on it writes the
    // schema page back.
    db().close();
    ASSERT_TRUE(DamagedFile::ClearSchema(path));
    // The bytes are saved to prove that EnsureSchema leaves the damaged file exactly as it was.
    const QByteArray bytes = DamagedFile::Bytes(path);

    const SchemaResult result = EnsureSchema(m_folder);
    EXPECT_FALSE(result.opened);
    EXPECT_TRUE(result.openError.contains(QStringLiteral("повреждён")))
        << result.openError.toStdString();
    // The error names the file by its native path so the user can find it.
    EXPECT_TRUE(result.openError.contains(QDir::toNativeSeparators(path)));
    EXPECT_TRUE(DamagedFile::Bytes(path) == bytes);
}

TEST_F(SchemaTest, FileThatCannotBeOpenedIsAnError)
{
    // A folder that does not exist cannot hold the file, so the result is not opened and carries
    // an error text.
    const SchemaResult result = EnsureSchema(m_folder + QStringLiteral("missing/folder/"));
    EXPECT_FALSE(result.opened);
    EXPECT_FALSE(result.openError.isEmpty());
}

TEST_F(SchemaTest, ConnectionAppliesItsSettings)
{
    // The schema must exist first, since the last check counts rows of packTable.
    EnsureSchema(m_folder);
    Connection connection;
    QString error;
    ASSERT_TRUE(connection.open(m_folder, &error)) << error.toStdString();
    QSqlQuery query(connection.database());
    const auto pragma = [&](const char* name) {
        query.exec(QStringLiteral("PRAGMA ") + QString::fromLatin1(name));
        query.next();
        return query.value(0).toString();
    };
    EXPECT_EQ(pragma("synchronous"), QStringLiteral("1")); // NORMAL
    EXPECT_EQ(pragma("locking_mode"), QStringLiteral("normal"));
    EXPECT_EQ(pragma("journal_mode"), QStringLiteral("delete"));
    // Ordinal comparison: "10" sorts before "9", capitals before small letters.
    query.exec(QStringLiteral("SELECT '9' > '10', 'Б' < 'а'"));
    query.next();
    EXPECT_EQ(query.value(0).toInt(), 1);
    EXPECT_EQ(query.value(1).toInt(), 1);
    // count() runs the statement and returns its single number; the new packTable is empty.
    EXPECT_EQ(connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM packTable")), 0);
}

} // namespace
