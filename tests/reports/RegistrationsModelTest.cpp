#include "reports/RegistrationsModel.h"

#include "TempDatabase.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <vector>

namespace {

QString cell(const RegistrationsModel& model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

constexpr int kNumber = 1;   // "number" column
constexpr int kPackName = 7; // "packName" column

// Inserts one row per key, in the given order: number = key, packName = "Товар <key>".
void insertKeys(TempDatabase& database, const std::vector<qint64>& keys)
{
    database.exec(QStringLiteral("BEGIN"));
    for (const qint64 key : keys) {
        database.exec(QStringLiteral("INSERT INTO reportTable (id, number, packName) "
                                     "VALUES (%1, %1, 'Товар %1')")
                          .arg(key));
    }
    database.exec(QStringLiteral("COMMIT"));
}

using Rows = std::vector<std::pair<qint64, QString>>;

// The model's rows as (key, packName cell).
Rows shownRows(const RegistrationsModel& model)
{
    Rows rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        rows.emplace_back(model.id(row), cell(model, row, kPackName));
    }
    return rows;
}

// The rows insertKeys writes for these keys.
Rows rowsOf(const std::vector<qint64>& keys)
{
    Rows rows;
    for (const qint64 key : keys) {
        rows.emplace_back(key, QStringLiteral("Товар %1").arg(key));
    }
    return rows;
}

} // namespace

// Every column in its place: its field, its title, and the value of that very field.
TEST(RegistrationsModelTest, ColumnsShowTheirFieldsUnchanged)
{
    struct Case {
        const char* field;
        QString title;
        QString stored; // an SQL literal
        QString shown;
    };
    const QList<Case> cases{
        {"regId", QString(), "9001", "9001"},
        {"number", "№", "17", "17"},
        {"datetime", "Дата/время", "'2024-03-15 08:12:33'", "2024-03-15 08:12:33"},
        {"scalesCode", "Код весов", "'00123'", "00123"},
        {"operatorCode", "Код оператора", "'7'", "7"},
        {"operatorName", "ФИО оператора", "'Иванова Мария Петровна'", "Иванова Мария Петровна"},
        {"packCode", "Код товара", "'  1042 '", "  1042 "},
        {"packName", "Наименование товара", "'Сыр «Российский» 45%, брусок 200 г'",
         "Сыр «Российский» 45%, брусок 200 г"},
        {"weightKg", "Вес, кг", "'0,205'", "0,205"},
        {"minKg", "Мин. вес, кг", "'0,190'", "0,190"},
        {"maxKg", "Макс. вес, кг", "''", ""},
        {"tareKg", "Вес тары, кг", "NULL", ""},
    };
    TempDatabase database;
    QStringList fields;
    QStringList values;
    for (const Case& item : cases) {
        fields << QString::fromLatin1(item.field);
        values << item.stored;
    }
    // Fields the list does not show get values of their own, so a column reading one shows.
    database.exec(QStringLiteral("INSERT INTO reportTable (id, weightGr, minGr, maxGr, tareGr, %1) "
                                 "VALUES (1, 205, 190, 230, 5, %2)")
                      .arg(fields.join(QLatin1Char(',')), values.join(QLatin1Char(','))));
    // A row of NULLs only: every cell empty.
    database.exec(QStringLiteral("INSERT INTO reportTable (id) VALUES (2)"));

    RegistrationsModel model(database.connection());
    QString error;
    ASSERT_TRUE(model.refresh(&error)) << error.toStdString();
    ASSERT_EQ(model.columnCount(), cases.size());
    ASSERT_EQ(model.rowCount(), 2);
    for (int column = 0; column < cases.size(); ++column) {
        const Case& item = cases[column];
        SCOPED_TRACE(item.field);
        EXPECT_EQ(RegistrationsModel::field(column), QString::fromLatin1(item.field));
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), item.title);
        EXPECT_EQ(cell(model, 0, column), item.shown);
        EXPECT_EQ(cell(model, 1, column), QString());
    }
}

// Rows follow the key, whatever order and gaps the keys were written with.
TEST(RegistrationsModelTest, RowsFollowKeyOrder)
{
    TempDatabase database;
    insertKeys(database, {42, -7, 3, 1099511627776, 4});
    RegistrationsModel model(database.connection());
    ASSERT_TRUE(model.refresh());
    // A row written after the refresh (an import under way) takes no other row's place.
    insertKeys(database, {5});
    EXPECT_EQ(shownRows(model), rowsOf({-7, 3, 4, 42, 1099511627776}));
    EXPECT_EQ(model.id(-1), 0);
    EXPECT_EQ(model.id(model.rowCount()), 0);

    ASSERT_TRUE(model.refresh());
    EXPECT_EQ(shownRows(model), rowsOf({-7, 3, 4, 5, 42, 1099511627776}));
}

// Lists longer than a page and than the whole cache, with keys with and without gaps: every
// row shows its own record, whichever order the rows are looked at.
TEST(RegistrationsModelTest, RowsAcrossPagesMapToTheirKeys)
{
    const int pages = RegistrationsModel::kCachedPages + 2;
    const int rows = pages * RegistrationsModel::kPageRows + 17;
    struct Layout {
        const char* name;
        qint64 firstKey;
        int step;      // distance between consecutive keys
        int dropEvery; // every n-th key deleted afterwards; 0: none
    };
    const Layout layouts[] = {
        {"contiguous from 1", 1, 1, 0},
        {"contiguous from 1000", 1000, 1, 0},
        {"every third deleted", 1, 1, 3},
        {"keys ten apart", 5, 10, 0},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        TempDatabase database;
        database.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i + 1 < %1) "
                           "INSERT INTO reportTable (id, number, packName) "
                           "SELECT %2 + i * %3, %2 + i * %3, 'Товар ' || (%2 + i * %3) FROM n")
                .arg(rows)
                .arg(layout.firstKey)
                .arg(layout.step));
        std::vector<qint64> expected;
        for (int i = 0; i < rows; ++i) {
            const qint64 key = layout.firstKey + qint64(i) * layout.step;
            if (layout.dropEvery == 0 || key % layout.dropEvery != 0) {
                expected.push_back(key);
            }
        }
        if (layout.dropEvery != 0) {
            database.exec(
                QStringLiteral("DELETE FROM reportTable WHERE id % %1 = 0").arg(layout.dropEvery));
        }
        RegistrationsModel model(database.connection());
        ASSERT_TRUE(model.refresh());
        ASSERT_EQ(model.rowCount(), static_cast<int>(expected.size()));

        // Jumps first: both ends, the rows either side of page borders, then the middle.
        const int last = model.rowCount() - 1;
        const int page = RegistrationsModel::kPageRows;
        for (const int row : {last, 0, page, page - 1, last - page, last / 2, 2 * page + 1, 1}) {
            EXPECT_EQ(model.id(row), expected[row]) << "row " << row;
            EXPECT_EQ(cell(model, row, kNumber), QString::number(expected[row])) << "row " << row;
        }
        // Then a sweep down and back up, through more pages than the cache keeps.
        EXPECT_EQ(shownRows(model), rowsOf(expected));
        for (int row = last; row >= 0; --row) {
            ASSERT_EQ(cell(model, row, kNumber), QString::number(expected[row])) << "row " << row;
        }
    }
}

// Every change of the table is shown after refresh, and only values of the new content: rows
// read before the change are forgotten.
TEST(RegistrationsModelTest, RefreshShowsTheTableAsItIsNow)
{
    struct Step {
        const char* sql;
        std::vector<qint64> keys;
        QString firstName;
    };
    const Step steps[] = {
        {"INSERT INTO reportTable (id, packName) VALUES (1, 'Хлеб'), (2, 'Товар 2'), "
         "(3, 'Товар 3')",
         {1, 2, 3},
         "Хлеб"},
        {"DELETE FROM reportTable WHERE id = 2", {1, 3}, "Хлеб"},
        {"INSERT INTO reportTable (id, packName) VALUES (2, 'Товар 2')", {1, 2, 3}, "Хлеб"},
        {"DELETE FROM reportTable", {}, QString()},
        {"INSERT INTO reportTable (id, packName) VALUES (1, 'Молоко'), (2, 'Товар 2')",
         {1, 2},
         "Молоко"},
        {"UPDATE reportTable SET packName = 'Кефир' WHERE id = 1", {1, 2}, "Кефир"},
    };
    TempDatabase database;
    RegistrationsModel model(database.connection());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sql);
        database.exec(QString::fromUtf8(step.sql));
        resets.clear();
        ASSERT_TRUE(model.refresh());
        EXPECT_EQ(resets.size(), 1);
        EXPECT_EQ(cell(model, 0, kPackName), step.firstName);
        std::vector<qint64> keys;
        for (int row = 0; row < model.rowCount(); ++row) {
            keys.push_back(model.id(row));
            if (row > 0) {
                EXPECT_EQ(cell(model, row, kPackName), QStringLiteral("Товар %1").arg(keys.back()));
            }
        }
        EXPECT_EQ(keys, step.keys);
    }
}

// Without a readable table the list is empty and says why; nothing is read from a closed file.
TEST(RegistrationsModelTest, EmptyWithoutAReadableTable)
{
    {
        Connection neverOpened;
        RegistrationsModel model(neverOpened);
        QString error;
        EXPECT_FALSE(model.refresh(&error));
        EXPECT_EQ(error, QStringLiteral("Нет соединения с базой данных."));
        EXPECT_EQ(model.rowCount(), 0);
        EXPECT_EQ(model.id(0), 0);
    }
    {
        TempDatabase database;
        database.exec(QStringLiteral("DROP TABLE reportTable"));
        RegistrationsModel model(database.connection());
        QString error;
        EXPECT_FALSE(model.refresh(&error));
        EXPECT_TRUE(error.contains(QStringLiteral("reportTable"))) << error.toStdString();
        EXPECT_EQ(model.rowCount(), 0);
    }
    {
        // Closed after the rows were counted: pages not read yet stay empty, then refresh
        // empties the list.
        TempDatabase database;
        insertKeys(database, {1, 2, 3});
        RegistrationsModel model(database.connection());
        ASSERT_TRUE(model.refresh());
        database.connection().close();
        EXPECT_EQ(cell(model, 2, kPackName), QString());
        EXPECT_FALSE(model.refresh());
        EXPECT_EQ(model.rowCount(), 0);
    }
}

// A unit may send a name of millions of characters; laying it out on every repaint stalls the
// window, so a cell shows its beginning only. The stored text stays whole.
TEST(RegistrationsModelTest, LongTextsAreShownByTheirBeginning)
{
    TempDatabase database;
    QSqlQuery insert(database.connection().database());
    ASSERT_TRUE(insert.prepare(QStringLiteral(
        "INSERT INTO reportTable (id, operatorName, packName, packCode) VALUES (?, ?, ?, ?)")));
    const QString huge = QStringLiteral("Ж").repeated(10'000'000);
    const QString fits = QStringLiteral("к").repeated(300);
    // A pair of surrogates at the cut stays whole or goes whole.
    const QString pairAtCut =
        QStringLiteral("a").repeated(299) + QStringLiteral("\U0001F600") + QStringLiteral("b");
    insert.addBindValue(1);
    insert.addBindValue(huge);
    insert.addBindValue(fits);
    insert.addBindValue(pairAtCut);
    ASSERT_TRUE(insert.exec());

    RegistrationsModel model(database.connection());
    ASSERT_TRUE(model.refresh());
    EXPECT_EQ(cell(model, 0, 5), QStringLiteral("Ж").repeated(300) + QStringLiteral("…"));
    EXPECT_EQ(cell(model, 0, kPackName), fits);
    EXPECT_EQ(cell(model, 0, 6), QStringLiteral("a").repeated(299) + QStringLiteral("…"));
    EXPECT_EQ(database.connection().count(
                  QStringLiteral("SELECT length(operatorName) AS cnt FROM reportTable")),
              10'000'000);
}
