/*
 * Tests the registration import from end to end. It first checks the validity rule on
 * TRegistration alone, then runs ImportRegistrations against a temporary SQLite database file and
 * JSON documents written into a temporary folder. The ImportTest fixture links the steps: write()
 * puts a document into the data folder, run() imports the whole folder with a chosen piece size,
 * and rows() reads reportTable back, ordered by id. Most tests repeat every import for each entry
 * of kPieceSizes, so the expected rows and reasons must not depend on how a document is cut into
 * pieces. Later tests record progress calls, cancel imports, provoke database errors, exceed
 * nesting and text-length limits, and hold the file locked from a second connection.
 */
#include "QuietProgress.h"
#include "TempDatabase.h"
#include "registrations/PieceParser.h"
#include "registrations/RegistrationImport.h"
#include "registrations/RegistrationRule.h"
#include "registrations/RegistrationTableWriter.h"
#include "storage/Progress.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <random>
#include <span>

#include <sqlite3.h>

namespace {

// ---- The validity rule ----

// The local zero date-time as seconds since the epoch, in whatever zone the test runs.
qint64 zeroDateTimeSeconds()
{
    // Building the date with Qt::LocalTime gives a seconds value that depends on the zone the test
    // runs in, so every case derived from it stays right in any zone.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
}

QString millisecondsText(qint64 seconds, qint64 extraMilliseconds)
{
    // Writes a date as the text of milliseconds since the epoch. For example, seconds 10 and extra
    // -499 give "9501", so a negative extra reaches instants just before a second.
    return QString::number(seconds * 1000 + extraMilliseconds);
}

// One row of the validity table: the weight, its limits and the date text given to
// IsValidRegistration, and the answer it must give. `what` names the row in failure messages.
struct ValidityCase {
    const char* what;
    qint32 weight;
    qint32 min;
    qint32 max;
    QString date;
    bool valid;
};

TEST(RegistrationRuleTest, WeightLimitsAndTheZeroDateTime)
{
    // Computed once, so every row that is built on it refers to the same instant.
    const qint64 zero = zeroDateTimeSeconds();
    // Halves go to the even second: half a second either side of an even zero second rounds
    // to it, of an odd one away from it.
    const bool halvesReachZero = zero % 2 == 0;
    // A weight of 0 and a max below min are refused, while max equal to min passes. Dates closer
    // than half a second to the zero date-time are refused. Exactly half a second depends on
    // parity: if zero is even, zero+500 ms rounds back to zero and is refused; if it is odd, it
    // rounds to zero+1 and passes. Texts with a fraction or beyond 64 bits pass, as does an empty
    // date.
    const ValidityCase cases[] = {
        {"ordinary", 750, 700, 800, QStringLiteral("2023-05-17 14:03:27"), true},
        {"no weight", 0, 700, 800, QStringLiteral("2023-05-17 14:03:27"), false},
        {"negative weight", -5, -10, 0, QString(), true},
        {"max below min", 450, 500, 400, QString(), false},
        {"max equals min", 500, 500, 500, QString(), true},
        {"epoch", 1, 0, 0, QStringLiteral("0"), true},
        {"empty date", 1, 0, 0, QString(), true},
        {"zero date-time", 1, 0, 0, millisecondsText(zero, 0), false},
        {"499 ms after", 1, 0, 0, millisecondsText(zero, 499), false},
        {"499 ms before", 1, 0, 0, millisecondsText(zero, -499), false},
        {"500 ms after", 1, 0, 0, millisecondsText(zero, 500), !halvesReachZero},
        {"500 ms before", 1, 0, 0, millisecondsText(zero, -500), !halvesReachZero},
        {"501 ms after", 1, 0, 0, millisecondsText(zero, 501), true},
        {"501 ms before", 1, 0, 0, millisecondsText(zero, -501), true},
        {"a day later", 1, 0, 0, millisecondsText(zero + 86400, 0), true},
        {"not a whole number", 1, 0, 0, millisecondsText(zero, 0) + QStringLiteral(".0"), true},
        {"beyond 64 bits", 1, 0, 0, QStringLiteral("-99999999999999999999"), true},
    };
    // A fresh TRegistration for each row, so the fields not set here keep their defaults and only
    // weight, limits and date vary.
    for (const ValidityCase& item : cases) {
        TRegistration registration;
        registration.WeightGr = item.weight;
        registration.MinGr = item.min;
        registration.MaxGr = item.max;
        registration.Date = item.date;
        // The message names the row and its date text, because several rows share the same
        // weights.
        EXPECT_EQ(IsValidRegistration(registration), item.valid)
            << item.what << " " << item.date.toStdString();
    }
}

// ---- The import against a real database file and real documents ----

QByteArray fixture(const char* name)
{
    // Reads from the same import fixture folder as the reader test and returns the bytes
    // unchanged, so a fixture's blanks and line ends reach the import as they are.
    QFile file(QStringLiteral(KVARNEL_TEST_DATA_DIR "/import/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A document of registrations that are all valid, one per id.
QByteArray documentOf(std::initializer_list<int> ids)
{
    // Every element has weightGr 100 and maxGr 100, and minGr is left out. Other tests expect a
    // missing number to read 0, so each registration passes the rule. For example, {1, 2} gives
    // {"reportTable": [{"id": 1, ...}, {"id": 2, ...}]} followed by a newline.
    QByteArray text = "{\"reportTable\": [";
    for (const int id : ids) {
        // The text ends with '[' only before the first element is appended, so a comma goes before
        // every element except the first.
        text += (text.endsWith('[') ? "" : ", ") +
                QStringLiteral("{\"id\": %1, \"weightGr\": 100, \"maxGr\": 100}").arg(id).toUtf8();
    }
    return text + "]}\n";
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // A new file rather than a truncated one, which the file system would flush on closing.
    QFile::remove(path);
    // The old file was removed above, so opening for writing creates the file anew.
    QFile file(path);
    // An ASSERT inside a void helper returns only from this helper. The calling test goes on, but
    // gtest has already marked it failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // A short write would leave a truncated document behind and make the test fail for the wrong
    // reason, so the byte count is checked.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The order matches the pipe-separated expected strings of FieldsAreReadByTheirRules, column by
// column.
constexpr const char* kAllColumns =
    "regId, number, datetime, scalesCode, operatorCode, operatorName, packCode, packName, "
    "weightGr, minGr, maxGr, tareGr, weightKg, minKg, maxKg, tareKg";

// Ordering by id makes each expected list read in the order its rows were inserted. The expected
// strings show each row as its columns joined by '|'.
QStringList tableRows(Connection& connection, const char* columns = kAllColumns)
{
    return QueryRows(
        connection,
        QStringLiteral("SELECT %1 FROM reportTable ORDER BY id").arg(QString::fromLatin1(columns)));
}

// A document that must be passed over whole. byte is the 1-based offset that the reason must name.
// In "{\"a\": [{\"weightGr\": 1} {" the second '{' is byte 24, where a comma should have been.
struct InvalidCase {
    const char* what;
    QByteArray document;
    int byte; // where the fault is, counted from 1
};

// Each test gets its own temporary database and data folder, so tests neither see nor depend on
// each other's rows or files.
class ImportTest : public ::testing::Test {
protected:
    // The trailing slash lets a file name be appended directly. The same text is also the folder
    // handed to the import.
    QString dataFolder() const { return m_data.path() + QLatin1Char('/'); }
    void write(const QString& name, const QByteArray& bytes)
    {
        writeFile(dataFolder() + name, bytes);
    }
    // Imports every document of the data folder into the fixture's connection, with the reader's
    // default piece size unless a test chooses another.
    RegistrationImportResult run(std::size_t pieceBytes = RegistrationDocument::kDefaultPieceBytes)
    {
        return ImportRegistrations(m_database.connection(), dataFolder(), m_progress, pieceBytes);
    }
    // Reads the named columns of reportTable, or all sixteen columns by default, as the rows of
    // tableRows.
    QStringList rows(const char* columns = kAllColumns)
    {
        return tableRows(m_database.connection(), columns);
    }
    // Each document alone is passed over with its fault's byte, with every piece size.
    void expectPassedOverAt(std::span<const InvalidCase> cases);

    // The database the import writes into. Its folder followed by Kvarnel.db is the file that the
    // database error messages name.
    TempDatabase m_database;
    // Holds the documents. DocumentsCase removes and recreates this folder between cases.
    QTemporaryDir m_data;
    // Receives the progress calls of run() and shows nothing, for tests that don't check progress.
    NoProgress m_progress;
};

// Piece sizes: the default, one element per piece, and a few elements per piece.
const std::size_t kPieceSizes[] = {RegistrationDocument::kDefaultPieceBytes, 0, 300};

TEST_F(ImportTest, FieldsAreReadByTheirRules)
{
    // fields.json becomes the only document of the folder, under a name the import reads.
    write(QStringLiteral("reg1.json"), fixture("fields.json"));
    // regId|number|datetime|scalesCode|operatorCode|operatorName|packCode|packName|
    // weightGr|minGr|maxGr|tareGr|weightKg|minKg|maxKg|tareKg
    const QStringList expected = {
        // Cyrillic texts as they are; kilograms of 1234, -250, 1300 and 5 grams.
        "1|11|2023-05-17 14:03:27|12345|7|Иванов И.И.|101|Сахар|"
        "1234|-250|1300|5|1,234|-0,250|1,300|0,005",
        // 2: no weight, 3: max below min; 4: max equals min is kept.
        "4|14|2023-05-17 14:03:36|12345|7|Иванов И.И.|102|Соль|"
        "500|500|500|1|0,500|0,500|0,500|0,001",
        // 5: a weight written as a string reads 0. 6: escapes decoded.
        "6|16|2023-05-17 14:03:42|12345|8|Петров|103|Мука \"Экстра\" 1\\2|"
        "700|0|1000|12|0,700|0,000|1,000|0,012",
        // Beyond 32 bits, a fraction, an exponent: 0.
        "7|0|2023-05-17 14:03:45|12345|8|Петров|103|Мука|"
        "700|0|0|0|0,700|0,000|0,000|0,000",
        "8|18|2023-05-17 14:03:48|12345|8|Петров|103|Мука|"
        "2147483647|-2147483648|2147483647|0|2147483,647|-2147483,648|2147483,647|0,000",
        // 9: a weight beyond 32 bits reads 0. 10: what is missing is 0 or empty, not the
        // previous registration's value.
        "10|0|||||||600|0|700|0|0,600|0,000|0,700|0,000",
        // Literal texts of numbers and literals; nothing for an object or an array.
        "11|0||12345|null||true|1.50|300|0|300|0|0,300|0,000|0,300|0,000",
        // 12: names are case-sensitive. 13: an escaped name counts; nested members do not.
        "13|0|||||||800|0|900|0|0,800|0,000|0,900|0,000",
        // Elements that are no objects are passed over; negative weights are weights.
        "14|0|0||||||-5|-10|-1|-1000|-0,005|-0,010|-0,001|-1,000",
    };
    // Every pass imports the same folder again, and rows() must equal `expected` each time. An
    // import therefore replaces the rows of the previous one and does not append to them.
    for (const std::size_t pieceBytes : kPieceSizes) {
        const RegistrationImportResult result = run(pieceBytes);
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_TRUE(result.skipped.isEmpty());
        // Registrations refused by the rule (2, 3, 5, 9 and 12 here) are neither stored nor listed
        // as skipped documents. stored counts only the kept rows.
        EXPECT_EQ(result.stored, expected.size());
        EXPECT_EQ(rows(), expected) << "pieces of " << pieceBytes;
        // Missing texts are empty texts, not NULL.
        EXPECT_EQ(
            m_database
                .scalar(QStringLiteral("SELECT COUNT(*) FROM reportTable WHERE packName IS NULL"))
                .toInt(),
            0);
    }
}

TEST_F(ImportTest, ZeroDateTimeIsNotImported)
{
    // Registration 1 holds the zero date-time as a number and 2 as a string, so both are refused.
    // Registration 3 is a second later. In 4 the digits are followed by an 'x', and that text must
    // not be taken for the zero.
    const qint64 zero = zeroDateTimeSeconds();
    write(QStringLiteral("reg1.json"),
          QStringLiteral("{\"reportTable\": [{\"id\": 1, \"datetime\": %1, \"weightGr\": 5},"
                         "{\"id\": 2, \"datetime\": \"%1\", \"weightGr\": 5},"
                         "{\"id\": 3, \"datetime\": %2, \"weightGr\": 5},"
                         "{\"id\": 4, \"datetime\": \"%3\", \"weightGr\": 5}]}")
              .arg(millisecondsText(zero, 0), millisecondsText(zero, 1000),
                   millisecondsText(zero, 0) + "x")
              .toUtf8());
    // The default piece size is enough here, since the test is about the rule and not about how
    // pieces are cut.
    const RegistrationImportResult result = run();
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(rows("regId"), (QStringList{"3", "4"}));
}

TEST_F(ImportTest, MembersThatAreNoArraysArePassedOver)
{
    // In frame.json, members that are not arrays and registrations nested inside other members
    // must be ignored without passing the document over.
    write(QStringLiteral("reg1.json"), fixture("frame.json"));
    for (const std::size_t pieceBytes : kPieceSizes) {
        const RegistrationImportResult result = run(pieceBytes);
        // QList::value returns a default SkippedDocument when the list is empty, so the failure
        // message can be built whether or not the expectation holds.
        EXPECT_TRUE(result.skipped.isEmpty()) << result.skipped.value(0).reason.toStdString();
        // Registrations nested inside another member are not the document's own.
        EXPECT_EQ(rows("regId"), (QStringList{"1", "2", "3"}));
    }
}

// A set of files written into an emptied folder, the regIds of the stored rows in row order, and
// the skipped documents in the form "file: reason".
struct DocumentsCase {
    const char* what;
    QList<std::pair<QString, QByteArray>> files;
    QStringList regIds;  // of the rows, in row order
    QStringList skipped; // "file: reason"
};

TEST_F(ImportTest, DocumentsInListingOrderAndBadOnesPassedOver)
{
    // Two valid registrations, ids 1 and 2, reused as the healthy document next to the broken
    // ones.
    const QByteArray good = documentOf({1, 2});
    const QString empty = QStringLiteral("Файл пуст.");
    const QString truncated =
        QStringLiteral("Документ JSON оборван: файл кончается раньше документа.");
    const QString notObject = QStringLiteral("Документ не является объектом JSON.");
    // The first case shows which files are read and in which order. reg2 gives ids 1 and 2, then
    // Reg3.JSON, reg10, reg999 and reg1000 follow by their number, not by their text, and
    // registrations.old comes last. xreg1.json and packTable.json give nothing. In the truncated
    // case, good.left(size - 3) drops the closing "]}\n". A file of blanks alone counts as empty.
    const DocumentsCase cases[] = {
        {"names in numeric order, any case and extension",
         {{"reg1000.json", documentOf({6})},
          {"registrations.old", documentOf({7})},
          {"reg10.json", documentOf({4})},
          {"Reg3.JSON", documentOf({3})},
          {"reg2.json", good},
          {"reg999.json", documentOf({5})},
          {"xreg1.json", documentOf({90})},
          {"packTable.json", documentOf({91})}},
         {"1", "2", "3", "4", "5", "6", "7"},
         {}},
        {"empty and truncated documents",
         {{"reg1.json", ""},
          {"reg2.json", good},
          {"reg3.json", good.left(good.size() - 3)},
          {"reg4.json", " \r\n\t"}},
         {"1", "2"},
         {"reg1.json: " + empty, "reg3.json: " + truncated, "reg4.json: " + empty}},
        {"no object at the top",
         {{"reg1.json", "[{\"id\": 1, \"weightGr\": 100}]"},
          {"reg2.json", "\"reportTable\""},
          {"reg3.json", "12"},
          {"reg4.json", good}},
         {"1", "2"},
         {"reg1.json: " + notObject, "reg2.json: " + notObject, "reg3.json: " + notObject}},
        {"a broken last registration leaves nothing of its document",
         {{"reg1.json", good},
          {"reg2.json",
           "{\"reportTable\": [{\"id\": 3, \"weightGr\": 1}, {\"id\": 4, \"weightGr\": 1},\n"
           "{\"id\": 5, \"weightGr\": 01}]}"}},
         {"1", "2"},
         {"reg2.json: Ошибка в записи JSON на байте 92."}},
        {"a document broken after its array",
         {{"reg1.json", "{\"reportTable\": [{\"id\": 3, \"weightGr\": 1}], \"tail\": [1, 2}"},
          {"reg2.json", good}},
         {"1", "2"},
         {"reg1.json: Ошибка в записи JSON на байте 58."}},
    };
    // Each case starts from an empty folder, so files written for the previous case can't be
    // imported with this one.
    for (const DocumentsCase& item : cases) {
        // removeRecursively deletes the temporary folder itself, so mkpath must create it again
        // before any file is written.
        QDir(dataFolder()).removeRecursively();
        QDir().mkpath(dataFolder());
        for (const auto& [name, bytes] : item.files) {
            write(name, bytes);
        }
        for (const std::size_t pieceBytes : kPieceSizes) {
            const RegistrationImportResult result = run(pieceBytes);
            // Passing a document over is not an error of the import. ok() must hold even when
            // documents are skipped.
            EXPECT_TRUE(result.ok()) << item.what;
            QStringList skipped;
            for (const SkippedDocument& document : result.skipped) {
                skipped << document.fileName + QStringLiteral(": ") + document.reason;
            }
            // The skipped list is compared whole, in order, so the reasons must come in the order
            // the documents are read.
            EXPECT_EQ(skipped, item.skipped) << item.what << ", pieces of " << pieceBytes;
            EXPECT_EQ(rows("regId"), item.regIds) << item.what << ", pieces of " << pieceBytes;
            // stored must agree with the rows actually left in the table.
            EXPECT_EQ(result.stored, item.regIds.size()) << item.what;
        }
    }
}

TEST_F(ImportTest, InvalidJsonIsPassedOverWithItsPosition)
{
    // Each byte marks where the JSON first goes wrong. For an unknown escape it is the string's
    // opening quote, not the backslash: in {"a": [{"packName": "x\qy" the quote opening "x\qy" is
    // byte 21.
    const InvalidCase cases[] = {
        {"missing comma between registrations", "{\"a\": [{\"weightGr\": 1} {\"weightGr\": 2}]}",
         24},
        {"unknown escape in a text", "{\"a\": [{\"packName\": \"x\\qy\", \"weightGr\": 1}]}", 21},
        {"lone surrogate in a text", "{\"a\": [{\"packName\": \"\\ud800\", \"weightGr\": 1}]}", 21},
        {"leading zero in a number", "{\"a\": [{\"weightGr\": 012}]}", 21},
        {"misspelt literal", "{\"a\": [{\"packCode\": tru, \"weightGr\": 1}]}", 21},
        {"control character in a string", "{\"a\": [{\"packName\": \"x\ty\", \"weightGr\": 1}]}",
         23},
        {"closing bracket of the wrong kind", "{\"a\": [{\"weightGr\": 1]]}", 22},
        {"trailing comma in the array", "{\"a\": [{\"weightGr\": 1},]}", 24},
        {"empty element", "{\"a\": [{\"weightGr\": 1},,{\"weightGr\": 1}]}", 24},
        {"text after the document", "{\"a\": [{\"weightGr\": 1}]} {}", 26},
        {"member without a value", "{\"a\": [{\"weightGr\": 1}], \"b\": }", 31},
        {"name without quotes", "{\"a\": [{\"weightGr\": 1}], b: 1}", 26},
        {"invalid UTF-8 in a name", "{\"a\": [{\"weightGr\": 1}], \"\xC3\x28\": 1}", 27},
        {"invalid UTF-8 in a registration", "{\"a\": [{\"packName\": \"\xFF\", \"weightGr\": 1}]}",
         22},
    };
    // Each case is imported alone and with every piece size, and must leave nothing stored.
    expectPassedOverAt(cases);
}

// A registration array of one registration that would be stored, after a prefix.
QByteArray withRegistration(const QByteArray& before, const QByteArray& after = "}")
{
    // Appends a member "r" holding one registration with weight 5 and maxGr 9, which passes the
    // rule, then `after`, which closes the object by default. Only a fault in the prefix can then
    // make the document be passed over.
    return before + "\"r\":[{\"weightGr\":5,\"maxGr\":9}]" + after;
}

QByteArray nested(int depth)
{
    // For example, nested(3) gives "[[[]]]". Each pair adds one level of nesting.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// The registrations are read from a few members only, and the walk looks only at brackets
// inside a member's object: the rest must be JSON all the same.
TEST_F(ImportTest, JsonTheImportDoesNotReadIsCheckedToo)
{
    // A registration larger than what is checked fast.
    const QByteArray large = "{\"r\":[{\"note\":\"" +
                             QByteArray(PieceParser::kTreeCheckBytes + 1000, 'a') +
                             "\",\"x\":tru,\"weightGr\":5,\"maxGr\":9}]}";
    // Faults placed where the import reads no registration, so only the checking of the whole
    // document can find them. In {"m":{"a" "b" the string "b" starts at byte 11, where a colon was
    // due. The last case's offset is found in the text, since the length of `large` follows from
    // kTreeCheckBytes.
    const InvalidCase cases[] = {
        {"no colon in a member's object", "{\"m\":{\"a\" \"b\" 1 2}," + withRegistration(""), 11},
        {"trailing comma in a member's object", "{\"m\":{\"a\":1,}," + withRegistration(""), 13},
        {"name that is no string in a member's object", "{\"m\":{1:2}," + withRegistration(""), 7},
        {"misspelt literal deep in a member's object",
         "{\"m\":{\"a\":[{\"b\":nul}]}," + withRegistration(""), 17},
        {"lone surrogate in a top-level text", withRegistration("{\"s\":\"\\ud800x\",", "}"), 7},
        {"lone second surrogate in a top-level name", "{\"\\udc00\":1," + withRegistration(""), 3},
        {"text right after a number", "{\"r\":[2\"text\",{\"weightGr\":5,\"maxGr\":9}]}", 8},
        {"misspelt literal as an element", "{\"r\":[tru,{\"weightGr\":5,\"maxGr\":9}]}", 7},
        {"trailing comma in an element", "{\"r\":[[1,],{\"weightGr\":5,\"maxGr\":9}]}", 10},
        {"no comma in a member that is not read",
         "{\"r\":[{\"note\":[1 2],\"weightGr\":5,\"maxGr\":9}]}", 18},
        {"misspelt literal in a member that is not read",
         "{\"r\":[{\"note\":{\"x\":tru},\"weightGr\":5,\"maxGr\":9}]}", 20},
        {"unknown escape in a member that is not read",
         "{\"r\":[{\"note\":\"a\\qb\",\"weightGr\":5,\"maxGr\":9}]}", 15},
        {"leading zero in a member that is not read",
         "{\"r\":[{\"note\":01,\"weightGr\":5,\"maxGr\":9}]}", 15},
        {"lone surrogate in a name that is not read",
         "{\"r\":[{\"\\udc00\":1,\"weightGr\":5,\"maxGr\":9}]}", 8},
        {"invalid UTF-8 in a text that is not read",
         "{\"r\":[{\"note\":\"\xC3\x28\",\"weightGr\":5,\"maxGr\":9}]}", 16},
        {"misspelt literal in a large registration", large,
         static_cast<int>(large.indexOf("tru")) + 1},
    };
    // Each document must still be passed over with its byte named, although no field that the
    // import stores is damaged.
    expectPassedOverAt(cases);
}

// What the stricter check must still take: JSON that a fast parser refuses or that is rare.
TEST_F(ImportTest, UnusualButValidJsonIsImported)
{
    // A document that must be imported, with the one row expected from it.
    struct ValidCase {
        const char* what;
        QByteArray document;
        QString row; // regId|weightGr|maxGr|packName|datetime
    };
    // A maxGr beyond 64 bits reads 0, yet the row is stored. packName and datetime keep their
    // numbers' literal texts. Depth counts every bracket: the top object, the member's object and
    // 1,022 arrays make 1,024 levels. The top object, the array, the registration and 1,021 arrays
    // make 1,024 as well.
    const ValidCase cases[] = {
        {"numbers beyond 64 bits and a double's range",
         "{\"big\":{\"a\":1e400,\"b\":[-99999999999999999999]},\"r\":[{\"id\":1,\"weightGr\":5,"
         "\"maxGr\":99999999999999999999,\"note\":1e400,\"packName\":-1e400,"
         "\"datetime\":123456789012345678901234567890}]}",
         "1|5|0|-1e400|123456789012345678901234567890"},
        {"brackets nested as deep as allowed",
         "{\"m\":{\"x\":" + nested(1022) +
             "},\"r\":[{\"id\":2,\"weightGr\":5,\"maxGr\":9,\"x\":" + nested(1021) + "}]}",
         "2|5|9||"},
        {"a repeated member: the last one counts",
         "{\"r\":[{\"id\":3,\"weightGr\":5,\"weightGr\":7,\"maxGr\":9}]}", "3|7|9||"},
        {"surrogate pairs in names and texts",
         "{\"\\ud83d\\ude00\":\"\\ud83d\\ude00\",\"r\":[{\"\\ud83d\\ude00\":1,\"id\":4,"
         "\"packName\":\"\\ud83d\\ude00\",\"weightGr\":5,\"maxGr\":9}]}",
         "4|5|9|\xF0\x9F\x98\x80|"},
        {"empty objects and arrays everywhere",
         "{\"m\":{},\"e\":[],\"r\":[{\"id\":5,\"weightGr\":5,\"maxGr\":9,\"x\":{},\"y\":[[],{}]}]}",
         "5|5|9||"},
    };
    // Each case overwrites reg1.json, so only one document is in the folder at a time.
    for (const ValidCase& item : cases) {
        write(QStringLiteral("reg1.json"), item.document);
        for (const std::size_t pieceBytes : kPieceSizes) {
            const RegistrationImportResult result = run(pieceBytes);
            EXPECT_TRUE(result.skipped.isEmpty())
                << item.what << ": " << result.skipped.value(0).reason.toStdString();
            // Exactly one row is expected, so a registration read twice or lost would show.
            EXPECT_EQ(rows("regId, weightGr, maxGr, packName, datetime"), QStringList{item.row})
                << item.what << ", pieces of " << pieceBytes;
        }
    }
}

TEST_F(ImportTest, ByteOrderMarkBeforeTheDocumentIsPassedOver)
{
    // The three UTF-8 byte order mark bytes.
    const QByteArray mark = "\xEF\xBB\xBF";
    write(QStringLiteral("reg1.json"), mark + documentOf({1, 2}));
    // A blank line after the mark must be passed over as well as the mark itself.
    write(QStringLiteral("reg2.json"), mark + "\r\n" + documentOf({3}));
    for (const std::size_t pieceBytes : kPieceSizes) {
        const RegistrationImportResult result = run(pieceBytes);
        EXPECT_TRUE(result.skipped.isEmpty()) << result.skipped.value(0).reason.toStdString();
        EXPECT_EQ(rows("regId"), (QStringList{"1", "2", "3"})) << "pieces of " << pieceBytes;
    }
    // Removed so that the following cases, which each write reg1.json alone, find only their own
    // document.
    QFile::remove(dataFolder() + QStringLiteral("reg2.json"));

    // Offsets still count the mark's three bytes.
    const InvalidCase cases[] = {
        {"fault after the mark", mark + "{\"a\": [{\"weightGr\": 1} {\"weightGr\": 2}]}", 27},
        {"two marks", mark + mark + documentOf({1}), 4},
        {"the mark after a blank", " " + mark + documentOf({1}), 2},
        {"the mark cut short", "\xEF\xBB" + documentOf({1}), 1},
    };
    // Two marks give byte 4, where the second mark starts. A blank then a mark gives byte 2. A
    // mark cut to two bytes fails at byte 1.
    expectPassedOverAt(cases);

    // A mark followed by nothing or by blanks counts as an empty file. A mark followed by an array
    // is reported as not an object.
    const std::pair<QByteArray, QString> reasons[] = {
        {mark, QStringLiteral("Файл пуст.")},
        {mark + " \n", QStringLiteral("Файл пуст.")},
        {mark + "[{\"weightGr\": 1}]", QStringLiteral("Документ не является объектом JSON.")},
    };
    for (const auto& [document, reason] : reasons) {
        write(QStringLiteral("reg1.json"), document);
        const RegistrationImportResult result = run();
        // ASSERT ends this test on a wrong count, so skipped[0] is never read from an empty list.
        ASSERT_EQ(result.skipped.size(), 1) << reason.toStdString();
        EXPECT_EQ(result.skipped[0].reason, reason);
    }
}

// Expects exactly one skipped document with the given byte, nothing stored and an empty table.
// Registrations read before the fault must not be kept.
void ImportTest::expectPassedOverAt(std::span<const InvalidCase> cases)
{
    for (const InvalidCase& item : cases) {
        write(QStringLiteral("reg1.json"), item.document);
        for (const std::size_t pieceBytes : kPieceSizes) {
            const RegistrationImportResult result = run(pieceBytes);
            EXPECT_EQ(result.skipped.size(), 1) << item.what;
            EXPECT_EQ(result.skipped.value(0).reason,
                      QStringLiteral("Ошибка в записи JSON на байте %1.").arg(item.byte))
                << item.what << ", pieces of " << pieceBytes;
            EXPECT_EQ(result.stored, 0) << item.what;
            // The table must be empty after each run, so rows of an earlier import or of an
            // earlier piece size can't remain either.
            EXPECT_TRUE(rows().isEmpty()) << item.what;
        }
    }
}

TEST_F(ImportTest, EveryTruncationIsPassedOverAndNothingIsHalfImported)
{
    // Thousands of imports: no need to wait for the disk after each.
    m_database.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    for (const char* name : {"two.json", "frame.json", "fields.json"}) {
        // trimmed() drops the trailing newline, so every shorter prefix really ends inside the
        // document. Without it, the cut that removes only the newline would be a whole document.
        const QByteArray whole = fixture(name).trimmed();
        // Sizes start at 1, because a cut to 0 bytes is an empty file with its own reason.
        for (qsizetype size = 1; size < whole.size(); ++size) {
            write(QStringLiteral("reg1.json"), whole.left(size));
            // The piece size alternates with the parity of the cut, so both sizes meet every kind
            // of cut without doubling thousands of runs.
            const RegistrationImportResult result =
                run(size % 2 == 0 ? 0 : RegistrationDocument::kDefaultPieceBytes);
            ASSERT_EQ(result.skipped.size(), 1) << name << " cut to " << size;
            EXPECT_EQ(result.skipped[0].reason,
                      QStringLiteral("Документ JSON оборван: файл кончается раньше документа."))
                << name << " cut to " << size;
            // Stops at the first cut that stores rows, instead of repeating the failure for every
            // longer cut.
            ASSERT_EQ(result.stored, 0) << name << " cut to " << size;
        }
        // Checked once per fixture, after its last and longest cut.
        EXPECT_TRUE(rows().isEmpty());
    }
}

// Texts full of what the scan must see through: quotes, backslashes, brackets and commas,
// escaped or not, at every position relative to the scan's 64-byte blocks.
TEST_F(ImportTest, TextsWithEscapesSurviveEveryPieceBoundary)
{
    // Each pair is a JSON spelling and the text it decodes to, so a text built from random parts
    // has a known expected value.
    const std::pair<const char*, const char*> parts[] = {
        {"\\\\", "\\"}, {"\\\"", "\""},       {"\\/", "/"},  {"\\u0416", "Ж"},
        {"\\n", "\n"},  {"{", "{"},           {"}", "}"},    {"[", "["},
        {"]", "]"},     {",", ","},           {"Ж", "Ж"},    {"a", "a"},
        {" ", " "},     {"\\\\\\\"", "\\\""}, {"\\t", "\t"}, {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {":", ":"},
    };
    // The fixed seed makes the document the same on every run, so a failure can be repeated.
    std::mt19937 random(17);
    // Returns 0 to limit - 1. The slight unevenness of the modulo doesn't matter here.
    const auto pick = [&](int limit) {
        return static_cast<int>(random() % static_cast<unsigned>(limit));
    };
    QByteArray document = "{\"reportTable\": [";
    QStringList expected;
    for (int id = 1; id <= 300; ++id) {
        QByteArray json;
        QByteArray text;
        // Up to 39 parts per text, and sometimes none, which gives empty texts too.
        const int length = pick(40);
        for (int index = 0; index < length; ++index) {
            const auto& part = parts[pick(static_cast<int>(std::size(parts)))];
            json += part.first;
            text += part.second;
        }
        // Zero to four spaces before the element and before the text, so texts start at shifting
        // offsets against the scan's blocks.
        const QByteArray padding(pick(5), ' ');
        const int weight = pick(3) - 1; // a third of them have no weight
        // packName and operatorName carry the same text, so the expected row repeats it as %2|%2.
        document += (id == 1 ? "\n" : ",\n") + padding + "{\"id\": " + QByteArray::number(id) +
                    ",\"packName\":" + padding + "\"" + json +
                    "\", \"weightGr\": " + QByteArray::number(weight) + ", \"operatorName\": \"" +
                    json + "\"}";
        // A registration with weight 0 is refused by the rule and gives no row. Weights of -1 and
        // 1 are stored.
        if (weight != 0) {
            expected << QStringLiteral("%1|%2|%2").arg(id).arg(QString::fromUtf8(text));
        }
    }
    document += "\n]}";
    write(QStringLiteral("reg1.json"), document);
    // Sizes 1 and 100 cut pieces inside almost every text, 0 gives an element per piece, and the
    // rest cover larger pieces.
    for (const std::size_t pieceBytes :
         {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{1000},
          RegistrationDocument::kDefaultPieceBytes}) {
        const RegistrationImportResult result = run(pieceBytes);
        EXPECT_TRUE(result.skipped.isEmpty())
            << pieceBytes << ": " << result.skipped.value(0).reason.toStdString();
        EXPECT_EQ(rows("regId, packName, operatorName"), expected) << "pieces of " << pieceBytes;
    }
}

// ---- Progress: the window must keep answering through a large document ----

// Every call to the progress display, with the monotonic time it came at.
class RecordingProgress : public Progress {
public:
    // The four kinds match the four progress overrides that count. LockPages records nothing.
    enum class Kind { Begin, Step, Advance, End };
    struct Call {
        Kind kind;
        int count; // the total of a Begin, the count of an Advance
        QString caption;
        std::chrono::steady_clock::time_point at;
    };
    // The calls from one Begin up to the next.
    struct Stage {
        int total = 0;
        QString caption;
        std::vector<Call> calls;
    };

    void LockPages(bool) override {}
    // The total of a Begin goes into the call's count field.
    void BeginProgress(int total, const QString& caption) override
    {
        record(Kind::Begin, total, caption);
    }
    void StepProgress() override { record(Kind::Step, 0, QString()); }
    void AdvanceProgress(int completed) override { record(Kind::Advance, completed, QString()); }
    void EndProgress() override { record(Kind::End, 0, QString()); }

    // Groups the calls into stages, one from each Begin up to the next. End calls are dropped, and
    // so are calls made before the first Begin.
    std::vector<Stage> stages() const
    {
        std::vector<Stage> result;
        for (const Call& call : m_calls) {
            if (call.kind == Kind::Begin) {
                result.push_back({call.count, call.caption, {}});
            } else if (call.kind != Kind::End && !result.empty()) {
                result.back().calls.push_back(call);
            }
        }
        return result;
    }
    const std::vector<Call>& calls() const { return m_calls; }
    // The longest interval between two calls in a row, across stage boundaries. It is zero when
    // fewer than two calls were made.
    std::chrono::steady_clock::duration longestGap() const
    {
        std::chrono::steady_clock::duration longest{};
        for (std::size_t index = 1; index < m_calls.size(); ++index) {
            longest = std::max(longest, m_calls[index].at - m_calls[index - 1].at);
        }
        return longest;
    }

private:
    // Stamps each call with the monotonic clock, so the gaps don't depend on changes to the wall
    // clock.
    void record(Kind kind, int count, const QString& caption)
    {
        m_calls.push_back({kind, count, caption, std::chrono::steady_clock::now()});
    }

    std::vector<Call> m_calls;
};

// Registrations of some 200 bytes each, then a member's object of about `objectBytes`.
QByteArray largeDocument(int registrations, int objectBytes)
{
    // Weights run from 190 to 269, some of them outside minGr 200 and maxGr 260. The test below
    // still expects all 30,000 to be stored.
    QByteArray text = "{\"reportTable\": [";
    for (int id = 1; id <= registrations; ++id) {
        text +=
            (id == 1 ? "\n" : ",\n") +
            QStringLiteral("{\"id\": %1, \"number\": %1, \"datetime\": \"2023-05-17 14:03:27\", "
                           "\"scalesCode\": \"12345\", \"packCode\": \"%2\", "
                           "\"packName\": \"Печенье овсяное %2 г\", \"operatorCode\": \"7\", "
                           "\"weightGr\": %3, \"minGr\": 200, \"maxGr\": 260}")
                .arg(id)
                .arg(id % 1000)
                .arg(190 + id % 80)
                .toUtf8();
    }
    // After the array comes a member's object, which the walk must check after the registrations
    // are processed.
    text += "\n], \"archive\": {\"notes\": [";
    const QByteArray note = "\"запись архива, не регистрация\"";
    // Notes are added until about objectBytes bytes. Each adds the note's size plus a comma.
    for (int bytes = 0; bytes < objectBytes; bytes += note.size() + 1) {
        text += (bytes == 0 ? "" : ",") + note;
    }
    return text + "]}}\n";
}

TEST_F(ImportTest, WalkOfALargeDocumentMovesTheBar)
{
    constexpr int kRegistrations = 30000;
    // 3 << 20 asks for an object of some 3 MiB after the array.
    const QByteArray document = largeDocument(kRegistrations, 3 << 20);
    const std::size_t megabyte = RegistrationDocument::kWalkReportBytes;
    // indexOf finds the newline before the array's closing bracket, and +1 is the 0-based offset
    // of the ']' itself.
    const std::size_t arrayEnd = static_cast<std::size_t>(document.indexOf("\n]")) + 1;
    write(QStringLiteral("reg1.json"), document);
    RecordingProgress progress;
    // Small pieces: many of them cross each megabyte the walk reports.
    const RegistrationImportResult result =
        ImportRegistrations(m_database.connection(), dataFolder(), progress, 4096);
    ASSERT_TRUE(result.skipped.isEmpty()) << result.skipped.value(0).reason.toStdString();
    EXPECT_EQ(result.stored, kRegistrations);

    const std::vector<RecordingProgress::Stage> stages = progress.stages();
    // Three stages: the walk up to the array's end, the processing of the registrations, and the
    // rest of the walk.
    ASSERT_EQ(stages.size(), 3u);
    const QString walking = QStringLiteral("Подготовка данных...");
    const auto walkCounts = [&](const RecordingProgress::Stage& stage) {
        std::vector<int> counts;
        for (const RecordingProgress::Call& call : stage.calls) {
            EXPECT_EQ(call.kind, RecordingProgress::Kind::Advance) << "walk stage";
            counts.push_back(call.count);
        }
        return counts;
    };

    // The walk up to the array's end: its share of the document, a call every megabyte.
    EXPECT_EQ(stages[0].total, 100);
    EXPECT_EQ(stages[0].caption, walking);
    const std::vector<int> toArray = walkCounts(stages[0]);
    // One Advance for each whole kWalkReportBytes before the array's end. A remainder shorter than
    // that gives no call.
    EXPECT_EQ(toArray.size(), arrayEnd / megabyte);
    for (std::size_t index = 0; index < toArray.size(); ++index) {
        // The i-th call carries (i + 1) * kWalkReportBytes * 100 / size with integer division.
        // With a document eight times kWalkReportBytes, the third call carries 300 / 8 = 37.
        EXPECT_EQ(toArray[index], static_cast<int>((index + 1) * megabyte * 100 / document.size()));
    }

    // A step per registration; between steps only calls that keep the bar where it is.
    EXPECT_EQ(stages[1].total, kRegistrations);
    EXPECT_EQ(stages[1].caption, QStringLiteral("Обработка данных..."));
    // Each Advance between steps must repeat the number of steps so far, so the bar is redrawn
    // without moving.
    int steps = 0;
    for (const RecordingProgress::Call& call : stages[1].calls) {
        if (call.kind == RecordingProgress::Kind::Step) {
            ++steps;
        } else {
            EXPECT_EQ(call.kind, RecordingProgress::Kind::Advance);
            EXPECT_EQ(call.count, steps);
        }
    }
    EXPECT_EQ(steps, kRegistrations);

    // The rest of the walk, its object checked with the bar kept where the walk left it.
    EXPECT_EQ(stages[2].total, 100);
    EXPECT_EQ(stages[2].caption, walking);
    const std::vector<int> rest = walkCounts(stages[2]);
    // The object after the array is at least as long as the rest of the document divided by
    // kWalkReportBytes, so at least that many calls are expected.
    ASSERT_GE(rest.size(), (document.size() - arrayEnd) / megabyte);
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
    // The second walk stage starts no lower than where the first left the bar, and it stays below
    // 100 until End.
    EXPECT_GE(rest.front(), toArray.back());
    EXPECT_LT(rest.back(), 100);
    // The last call overall must close the progress.
    EXPECT_EQ(progress.calls().back().kind, RecordingProgress::Kind::End);

    // Writes the longest gap into the gtest report as a property and asserts nothing on it, so a
    // slow machine doesn't fail the test.
    RecordProperty(
        "LongestGapMicroseconds",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::microseconds>(progress.longestGap()).count()));
}

TEST_F(ImportTest, RowsOfAnEarlierImportGoWithTheWindowAnswering)
{
    constexpr int kEarlierRows = 250000;
    // 250,000 rows with regId 1 to 250,000 and weight 1, made by a recursive CTE in one statement.
    m_database.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                   "WHERE i < %1) INSERT INTO reportTable (regId, weightGr) "
                                   "SELECT i, 1 FROM n")
                        .arg(kEarlierRows));
    write(QStringLiteral("reg1.json"), documentOf({1, 2}));
    RecordingProgress progress;
    const RegistrationImportResult result =
        ImportRegistrations(m_database.connection(), dataFolder(), progress);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    // Only the two new rows remain, so the quarter million earlier rows were deleted by the
    // import.
    EXPECT_EQ(rows("regId"), (QStringList{"1", "2"}));

    // The first document's stage shows from the start; the deletion keeps the window
    // answering with the bar at 0.
    const std::vector<RecordingProgress::Stage> stages = progress.stages();
    // One walk stage for the document and one processing stage. The deletion adds no stage of its
    // own.
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_EQ(stages[0].caption, QStringLiteral("Подготовка данных..."));
    // At least two calls, all at 0: the bar is redrawn during the deletion but doesn't move.
    EXPECT_GE(stages[0].calls.size(), 2u);
    for (const RecordingProgress::Call& call : stages[0].calls) {
        EXPECT_EQ(call.kind, RecordingProgress::Kind::Advance);
        EXPECT_EQ(call.count, 0);
    }
    EXPECT_EQ(stages[1].caption, QStringLiteral("Обработка данных..."));
}

// ---- Database faults ----

TEST_F(ImportTest, DatabaseFaultLeavesReportTableEmpty)
{
    // Two documents, so a failure can come in the first or in the second.
    write(QStringLiteral("reg1.json"), documentOf({1, 2}));
    write(QStringLiteral("reg2.json"), documentOf({3, 4, 5}));
    // The first trigger refuses every insert. The second refuses only regId 4, which belongs to
    // reg2.json, after reg1.json has been written.
    const char* triggers[] = {
        "CREATE TRIGGER refuse BEFORE INSERT ON reportTable "
        "BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END",
        // A fault in the second document undoes the first one too.
        "CREATE TRIGGER refuse BEFORE INSERT ON reportTable WHEN NEW.regId = 4 "
        "BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END",
    };
    for (const char* trigger : triggers) {
        // Rows of an earlier import must not come back with the rollback either.
        m_database.exec(QStringLiteral("INSERT INTO reportTable (regId, weightGr) VALUES (77, 1)"));
        m_database.exec(QString::fromUtf8(trigger));
        const RegistrationImportResult result = run();
        // The fault in the user's words, naming the file, the engine's own text after it.
        EXPECT_TRUE(result.error.startsWith(
            QStringLiteral("Ошибка базы данных \"%1Kvarnel.db\".").arg(m_database.folder())))
            << result.error.toStdString();
        EXPECT_TRUE(result.error.endsWith(QStringLiteral("запись запрещена")));
        EXPECT_EQ(result.stored, 0);
        EXPECT_TRUE(rows().isEmpty()) << trigger;
        // The connection is usable afterwards: no transaction was left open.
        m_database.exec(QStringLiteral("DROP TRIGGER refuse"));
        // With the trigger gone, the same import stores all five rows in document order.
        EXPECT_TRUE(run().ok());
        EXPECT_EQ(rows("regId"), (QStringList{"1", "2", "3", "4", "5"}));
    }
}

TEST_F(ImportTest, ClosedConnectionIsReported)
{
    write(QStringLiteral("reg1.json"), documentOf({1}));
    // The connection is closed before the import starts, so the import must report that, not a
    // database error.
    m_database.connection().close();
    EXPECT_EQ(run().error, QStringLiteral("Нет соединения с базой данных."));
}

} // namespace

namespace {

// A stopped import leaves reportTable empty, whatever it held and wherever it was stopped:
// in the first document, in the second, or between pieces.
TEST_F(ImportTest, AStoppedImportLeavesTheTableEmpty)
{
    // Two documents of 1,500 ids each, so a stop can land in either of them.
    QList<int> first;
    QList<int> second;
    for (int id = 1; id <= 3000; ++id) {
        (id <= 1500 ? first : second) << id;
    }
    // The same shape as documentOf, taking a list built at run time instead of an initializer
    // list.
    const auto documentOfList = [](const QList<int>& ids) {
        QByteArray text = "{\"reportTable\": [";
        for (const int id : ids) {
            text +=
                (text.endsWith('[') ? "" : ", ") +
                QStringLiteral("{\"id\": %1, \"weightGr\": 100, \"maxGr\": 100}").arg(id).toUtf8();
        }
        return text + "]}\n";
    };
    write(QStringLiteral("reg1.json"), documentOfList(first));
    write(QStringLiteral("reg2.json"), documentOfList(second));
    // 1 stops at once, 700 inside the first document, and 2200 inside the second, as the comment
    // above the test says.
    for (const int stopAt : {1, 700, 2200}) {
        SCOPED_TRACE(stopAt);
        // Row 77 is added before every stopped run and must be gone afterwards.
        m_database.exec(QStringLiteral("INSERT INTO reportTable (regId, weightGr) VALUES (77, 1)"));
        QuietProgress progress;
        progress.cancelAt = stopAt;
        const RegistrationImportResult result =
            ImportRegistrations(m_database.connection(), dataFolder(), progress, 300);
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(result.stored, 0);
        EXPECT_TRUE(rows().isEmpty());
    }
    // Not stopped, the same import takes everything: the connection was left usable.
    EXPECT_EQ(run().stored, 3000);
}

} // namespace

namespace {

// Nesting deeper than the reader goes is said as such, at the bracket one level too deep.
TEST_F(ImportTest, TooDeepADocumentIsSaidSo)
{
    // Nested as deep as the import takes: the object, its member's object, 1,023 brackets.
    const QByteArray tooDeep = "{\"m\":{\"x\":" + nested(1023) + "},";
    const QByteArray inRegistration = "{\"r\":[{\"weightGr\":5,\"maxGr\":9,\"x\":";
    // The top object, the member's object and bracket k put that bracket at level k + 2, so the
    // first too-deep one is k = 1023. indexOf('[') + k is its 1-based byte. In the registration,
    // the top object, the array and the registration put bracket k at level k + 3, which is too
    // deep first at k = 1022.
    const InvalidCase cases[] = {
        {"brackets nested too deep in a member's object", withRegistration(tooDeep),
         static_cast<int>(tooDeep.indexOf('[')) + 1023},
        {"brackets nested too deep in a registration", inRegistration + nested(1022) + "}]}",
         static_cast<int>(inRegistration.size()) + 1022},
    };
    for (const InvalidCase& item : cases) {
        write(QStringLiteral("reg1.json"), item.document);
        for (const std::size_t pieceBytes : kPieceSizes) {
            const RegistrationImportResult result = run(pieceBytes);
            // ASSERT keeps skipped[0] from being read when no document was skipped.
            ASSERT_EQ(result.skipped.size(), 1) << item.what;
            EXPECT_EQ(
                result.skipped[0].reason,
                QStringLiteral("Документ JSON вложен глубже 1024 уровней (на байте %1): такой "
                               "документ не читается.")
                    .arg(item.byte))
                << item.what << ", pieces of " << pieceBytes;
            // A document passed over for its depth leaves the table empty, like any other.
            EXPECT_TRUE(rows().isEmpty()) << item.what;
        }
    }
}

} // namespace

namespace {

// A text longer than the database stores would be bound as NULL: the registration is refused
// as damaged, with the place of that text, and its document is passed over whole.
TEST_F(ImportTest, TextLongerThanTheDatabaseTakesIsRefusedWithItsPlace)
{
    // A small length limit lets the cases stay small while still reaching it.
    constexpr int kLimit = 1000;
    // sqlite3_limit with SQLITE_LIMIT_LENGTH caps the length of any string on this handle at 1,000
    // bytes, and the imports below write through the same connection.
    sqlite3_limit(m_database.connection().lease().get(), SQLITE_LIMIT_LENGTH, kLimit);
    // Registration 1 is valid and short. Registration 2's packName is whatever the case appends,
    // so the offending text always starts at byte head.size() + 1.
    const QByteArray head = "{\"r\":[{\"id\":1,\"weightGr\":5,\"maxGr\":9},"
                            "{\"id\":2,\"weightGr\":5,\"maxGr\":9,\"packName\":";
    const struct {
        const char* what;
        QByteArray value;
        bool refused;
    } cases[] = {
        {"shorter than the database takes", '"' + QByteArray(kLimit / 2, 'x') + '"', false},
        {"longer", '"' + QByteArray(2 * kLimit, 'x') + '"', true},
        {"longer once its escapes are read", '"' + QByteArray(kLimit, 'x') + "\\u0041\"", true},
        {"a number written longer", QByteArray(kLimit, '1') + "1", true},
    };
    for (const auto& item : cases) {
        write(QStringLiteral("reg1.json"), head + item.value + "}]}");
        // A second, valid document shows that only the document holding the long text is passed
        // over.
        write(QStringLiteral("reg2.json"), documentOf({3}));
        for (const std::size_t pieceBytes : kPieceSizes) {
            SCOPED_TRACE(testing::Message() << item.what << ", pieces of " << pieceBytes);
            const RegistrationImportResult result = run(pieceBytes);
            ASSERT_TRUE(result.ok()) << result.error.toStdString();
            if (!item.refused) {
                EXPECT_TRUE(result.skipped.isEmpty());
                EXPECT_EQ(rows("regId, length(packName)"),
                          (QStringList{"1|0", QStringLiteral("2|%1").arg(kLimit / 2), "3|0"}));
                continue;
            }
            ASSERT_EQ(result.skipped.size(), 1);
            EXPECT_EQ(result.skipped[0].fileName, QStringLiteral("reg1.json"));
            // The reason names the 1-based byte where the value starts, and the limit in bytes.
            EXPECT_EQ(result.skipped[0].reason,
                      QStringLiteral("Регистрация повреждена: текст на байте %1 длиннее %2 "
                                     "байт, такой текст база данных не сохраняет.")
                          .arg(head.size() + 1)
                          .arg(kLimit));
            // Only registration 3 is stored. Registration 1 of reg1.json is dropped with the rest
            // of its document.
            EXPECT_EQ(result.stored, 1);
            // packName IS NULL reads 0: no row with a NULL text was stored.
            EXPECT_EQ(rows("regId, packName IS NULL"), QStringList{"3|0"});
        }
    }

    // The table's writer itself, as the load from the archive uses it: the write fails, no
    // NULL is stored.
    RegistrationTableWriter writer(m_database.connection());
    // start takes a callback, given here as one that does nothing. insert fails, error() carries
    // SQLite's "too big" text, and abandon leaves the table empty.
    ASSERT_TRUE(writer.start([] {}));
    const std::string longName(2 * kLimit, 'x');
    RawRegistration registration;
    registration.numbers[RawRegistration::WeightGr] = 5;
    // Texts are indexed from the first text field, so a text's slot is its field minus
    // NumberFields.
    registration.texts[RawRegistration::PackName - RawRegistration::NumberFields] = longName;
    EXPECT_FALSE(writer.insert(registration));
    EXPECT_TRUE(writer.error().contains(QStringLiteral("too big"))) << writer.error().toStdString();
    writer.abandon();
    EXPECT_TRUE(rows().isEmpty());
}

} // namespace

namespace {

// A commit that another program's read lock holds off is said as such: the lock and what to
// do, with the database's own text, not a lost connection.
TEST_F(ImportTest, CommitHeldOffByAReaderNamesTheLock)
{
    write(QStringLiteral("reg1.json"), documentOf({1, 2}));
    const QString readerName = QStringLiteral("reader");
    {
        // A second connection to the same file through Qt's SQLite driver, under its own
        // connection name.
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), readerName);
        reader.setDatabaseName(m_database.folder() + QStringLiteral("Kvarnel.db"));
        ASSERT_TRUE(reader.open());
        QSqlQuery reading(reader);
        // BEGIN and an unfinished SELECT keep a read transaction open on the file, which holds off
        // the import's commit.
        ASSERT_TRUE(reading.exec(QStringLiteral("BEGIN")));
        ASSERT_TRUE(reading.exec(QStringLiteral("SELECT regId FROM reportTable")));

        const RegistrationImportResult result = run();
        EXPECT_TRUE(result.error.startsWith(
            QStringLiteral("База данных \"%1Kvarnel.db\" занята другой программой.")
                .arg(m_database.folder())))
            << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QStringLiteral("database is locked")))
            << result.error.toStdString();
        // Nothing is reported as stored when the commit did not happen.
        EXPECT_EQ(result.stored, 0);

        // finish() releases the statement before ROLLBACK ends the read transaction, so the lock
        // is gone.
        reading.finish();
        QSqlQuery(reader).exec(QStringLiteral("ROLLBACK"));
        reader.close();
    }
    // removeDatabase comes after the block, when no QSqlDatabase object for that name is still
    // alive, as Qt requires.
    QSqlDatabase::removeDatabase(readerName);
    EXPECT_TRUE(rows().isEmpty());
    // Once the lock is released, the same import succeeds on the same connection.
    EXPECT_TRUE(run().ok());
    EXPECT_EQ(rows("regId"), (QStringList{"1", "2"}));
}

} // namespace
