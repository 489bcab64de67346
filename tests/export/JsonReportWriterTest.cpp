/*
 * Tests the Windows-1251 encoder and the three JSON report writers, using a temporary database and
 * a temporary output folder. The Cp1251 tests compare the encoder with a fixed list of cases and
 * with glibc's iconv. The writer tests fill a report table through insert() or fillMany() and call
 * a writer through its WriterKind entry. They then read the file back through fromCp1251, so
 * expected documents can be written as ordinary strings. The failure and stop tests check that an
 * earlier file at the target survives and that nothing else is left in the folder.
 */
#include "export/JsonReportWriter.h"
#include "export/Cp1251.h"

#include "QuietProgress.h"
#include "TempDatabase.h"
#include "storage/Progress.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iconv.h>
#include <signal.h>
#include <sys/resource.h>

#include <vector>

namespace {

// Counts each Progress callback without acting on it, and keeps the last total and caption given
// to BeginProgress. total starts at -1, which no writer passes, so an unset total stands out.
class CountingProgress : public Progress {
public:
    void LockPages(bool) override { ++locks; }
    void BeginProgress(int total, const QString& caption) override
    {
        ++begun;
        this->total = total;
        this->caption = caption;
    }
    void StepProgress() override { ++steps; }
    void EndProgress() override { ++ended; }

    // ReportsProgressPerRow expects the JSON writers never to lock pages, so this stays 0.
    int locks = 0;
    int begun = 0;
    int ended = 0;
    int total = -1;
    int steps = 0;
    QString caption;
};

// Windows-1251 read back by glibc's iconv, a converter independent of the one under test.
// An undecodable byte yields a null string.
QString fromCp1251(const QByteArray& bytes)
{
    // iconv_open returns (iconv_t)-1 when the conversion pair is unsupported; ADD_FAILURE records
    // a nonfatal failure and the caller gets a null string.
    iconv_t converter = iconv_open("UTF-8", "WINDOWS-1251");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv has no WINDOWS-1251";
        return QString();
    }
    // iconv takes non-const char** and advances the pointers it is given, so it works on a copy.
    QByteArray input = bytes;
    // Every Windows-1251 byte decodes to a character within the BMP, which UTF-8 writes in at most
    // three bytes. One call therefore always fits the whole input; for example, 2 input bytes get
    // a 7-byte buffer.
    QByteArray output(bytes.size() * 3 + 1, '\0');
    char* in = input.data();
    char* out = output.data();
    size_t inLeft = static_cast<size_t>(input.size());
    size_t outLeft = static_cast<size_t>(output.size());
    // iconv returns (size_t)-1 when it meets a byte the page leaves undefined, and the caller then
    // gets a null string.
    const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (converted == static_cast<size_t>(-1)) {
        return QString();
    }
    // outLeft counts the bytes iconv left unused, so the UTF-8 length is size minus outLeft; for
    // example, a 7-byte buffer with 3 left holds 4 bytes of text.
    return QString::fromUtf8(output.constData(), output.size() - static_cast<qsizetype>(outLeft));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // EXPECT rather than ASSERT, so the helper can still return a value; a failed open is recorded
    // and the caller compares whatever readAll gives.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // An ASSERT in a void helper returns only from the helper, so the test body keeps running
    // after a failed write.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

QString document(const QStringList& lines)
{
    // Every line ends in CRLF, the last one included, to match the writers' output; {"{", "}"}
    // becomes "{\r\n}\r\n".
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QStringList entries(const QString& folder)
{
    // Hidden entries are included so a leftover dot-file would show; "." and ".." are excluded so
    // an empty folder gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// ---------------------------------------------------------------------------------------
// Cp1251

struct EncodingCase {
    const char* name;
    QString text;
    QByteArray bytes;
};

TEST(Cp1251Test, EncodesByTheTable)
{
    // Each character outside the page becomes one '?'. A code point beyond U+FFFF counts as one
    // character although it takes two UTF-16 units, and so does a lone surrogate. NUL passes
    // through as a zero byte.
    const std::vector<EncodingCase> cases = {
        {"ascii", QStringLiteral("Abc 09 {\"}\\~\r\n"), QByteArray("Abc 09 {\"}\\~\r\n")},
        {"nul", QString(QChar(0)), QByteArray(1, '\0')},
        {"capital and small letters", QStringLiteral("АаЯяЖж"),
         QByteArray("\xC0\xE0\xDF\xFF\xC6\xE6")},
        {"yo", QStringLiteral("Ёё"), QByteArray("\xA8\xB8")},
        {"ukrainian and belarusian", QStringLiteral("ЄєІіЇїҐґЎў"),
         QByteArray("\xAA\xBA\xB2\xB3\xAF\xBF\xA5\xB4\xA1\xA2")},
        {"punctuation", QStringLiteral("€№«»—…"), QByteArray("\x88\xB9\xAB\xBB\x97\x85")},
        {"latin-1 letter missing from the page", QStringLiteral("é"), QByteArray("?")},
        {"cjk", QStringLiteral("中文"), QByteArray("??")},
        {"beyond U+FFFF is one character", QStringLiteral("a😀b"), QByteArray("a?b")},
        {"lone surrogate", QString(QChar(0xD800)) + QLatin1Char('x'), QByteArray("?x")},
        {"private use", QString(QChar(0xE000)), QByteArray("?")},
    };
    for (const EncodingCase& item : cases) {
        EXPECT_EQ(Cp1251::encode(item.text), item.bytes) << item.name;
    }
}

TEST(Cp1251Test, HighHalfAgreesWithIconv)
{
    // Walks the upper half of the byte range. The lower half is ASCII, which EncodesByTheTable
    // covers.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const QString decoded = fromCp1251(QByteArray(1, static_cast<char>(byte)));
        // The table starts at 0x80, so byte 0xC0 reads entry 0x40.
        const char16_t entry = Cp1251::kHighHalf[byte - 0x80];
        // A byte iconv cannot decode must hold 0 in the table, marking it as having no character.
        if (decoded.isNull()) {
            EXPECT_EQ(entry, 0) << "byte " << byte;
            continue;
        }
        // ASSERT because at(0) follows: each defined byte must decode to exactly one UTF-16 unit.
        ASSERT_EQ(decoded.size(), 1) << "byte " << byte;
        EXPECT_EQ(entry, decoded.at(0).unicode()) << "byte " << byte;
        // Round trip: encoding the decoded character must give back the same single byte.
        EXPECT_EQ(Cp1251::encode(decoded), QByteArray(1, static_cast<char>(byte)))
            << "byte " << byte;
    }
}

// ---------------------------------------------------------------------------------------
// Writers

using Writer = JsonExportResult (*)(Connection&, const QString&, Progress&, int);

// Describes one writer: the function, its default rows per chunk, the table it reads and the
// columns insert() binds.
struct WriterKind {
    const char* name;
    Writer write;
    int defaultChunk;
    const char* table;
    const char* columns; // what insert() binds, in order
};

// Nine columns. fillMany and the regs cases of WritesTheDocumentExactly give their values in this
// order.
const WriterKind kRegs = {"registrations", &WriteRegsJson, kRegsJsonChunkRows, "reportTable",
                          "regId, datetime, scalesCode, operatorCode, packCode, weightGr, "
                          "minGr, maxGr, tareGr"};
// The goods report reads reportGoods and writes its rows under "packTable". kOperators reads
// reportOperators and writes under "operatorTable".
const WriterKind kGoods = {"goods report", &WriteGoodsReportJson, kSummaryJsonChunkRows,
                           "reportGoods",
                           "operatorCode, operatorName, sumWeight, quantity, averageWeight, "
                           "percentDownweight, percentUpweight"};
const WriterKind kOperators = {"operator report", &WriteOperatorReportJson, kSummaryJsonChunkRows,
                               "reportOperators",
                               "packCode, packName, sumWeight, quantity, averageWeight, "
                               "percentDownweight, percentUpweight"};
// Lets the chunk and progress tests run over all three writers.
const WriterKind* const kWriters[] = {&kRegs, &kGoods, &kOperators};

class JsonReportWriterTest : public ::testing::Test {
protected:
    // The placeholder count comes from the commas: kRegs has 8 commas, so 9 "?" marks. A values
    // list of any other length fails the ASSERT and returns before the insert.
    void insert(const WriterKind& kind, const QVariantList& values)
    {
        const int count = QString::fromLatin1(kind.columns).count(QLatin1Char(',')) + 1;
        ASSERT_EQ(values.size(), count) << kind.name;
        QStringList marks;
        for (int index = 0; index < count; ++index) {
            marks << QStringLiteral("?");
        }
        // The insert uses the connection the writers read through, so the rows are visible to
        // them.
        QSqlQuery query(m_db.connection().database());
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(QLatin1String(kind.table), QLatin1String(kind.columns),
                                           marks.join(QLatin1Char(',')))));
        for (const QVariant& value : values) {
            query.addBindValue(value);
        }
        ASSERT_TRUE(query.exec());
    }

    // A mix of plain, escaped, Cyrillic and NULL values, and negative numbers.
    void fillMany(const WriterKind& kind, int rows)
    {
        // All inserts go in one transaction rather than one commit per row, which matters at 230
        // or 400 rows.
        m_db.exec(QStringLiteral("BEGIN"));
        for (int row = 0; row < rows; ++row) {
            const QVariant text = row % 5 == 0 ? QVariant()
                                  : row % 5 == 1 ? QVariant(QStringLiteral("Имя \"%1\"\\").arg(row))
                                                 : QVariant(QString::number(row * 37));
            // Compares addresses, because each WriterKind is a single constant.
            if (&kind == &kRegs) {
                // The minute cycles with row%60. The weight is NULL on every seventh row,
                // otherwise row*3-100, which is negative for rows below 34; row 1 gives -97.
                insert(kind, {row + 1000, QStringLiteral("2024-03-15 06:%1:00").arg(row % 60), text,
                              QString::number(row % 9), text,
                              row % 7 == 0 ? QVariant() : QVariant(row * 3 - 100), 200, 250, 5});
            } else {
                // Summary columns are text with comma decimals, such as "3,5" for row 3. The mixed
                // text fills the name, quantity and percentUpweight.
                insert(kind, {QString::number(row), text, QStringLiteral("%1,5").arg(row), text,
                              QStringLiteral("0,3"), QStringLiteral("1,50"), text});
            }
        }
        m_db.exec(QStringLiteral("COMMIT"));
    }

    QString path(const QString& name) const { return m_out.path() + QLatin1Char('/') + name; }

    // A chunk of 0 (the default) passes the writer's own default, for example kRegsJsonChunkRows
    // for kRegs.
    JsonExportResult write(const WriterKind& kind, const QString& fileName, int chunk = 0)
    {
        return kind.write(m_db.connection(), fileName, m_progress,
                          chunk > 0 ? chunk : kind.defaultChunk);
    }

    TempDatabase m_db;
    QTemporaryDir m_out;
    // Shared by every write() in a test; the tests that count calls reset it by assignment first.
    CountingProgress m_progress;
};

struct DocumentCase {
    const char* name;
    const WriterKind* kind;
    std::vector<QVariantList> rows;
    QStringList lines;
};

TEST_F(JsonReportWriterTest, WritesTheDocumentExactly)
{
    const std::vector<DocumentCase> cases = {
        {"registrations, none", &kRegs, {}, {"{", "  \"reportTable\": [", "  ]", "}"}},
        {"goods report, none", &kGoods, {}, {"{", "  \"packTable\": [", "  ]", "}"}},
        {"operator report, none", &kOperators, {}, {"{", "  \"operatorTable\": [", "  ]", "}"}},
        {"registrations, one",
         &kRegs,
         {{7, "2024-03-15 06:00:05", "12345", "3", "17", 512, 500, 520, 5}},
         {"{", "  \"reportTable\": [", "    {", "      \"id\": 7,",
          "      \"datetime\": \"2024-03-15 06:00:05\",", "      \"scalesCode\": \"12345\",",
          "      \"operatorCode\": \"3\",", "      \"packCode\": \"17\",",
          "      \"weightGr\": 512,", "      \"minGr\": 500,", "      \"maxGr\": 520,",
          "      \"tareGr\": 5", "    }", "  ]", "}"}},
        {"registrations, NULLs, negatives and escapes, two rows",
         &kRegs,
         {{QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
           QVariant(), QVariant()},
          {-4, "a\"b\\c\td", "Весы", "€", "中😀", -12, 0, 9223372036854775807LL, -1}},
         {"{",
          "  \"reportTable\": [",
          "    {",
          "      \"id\": 0,",
          "      \"datetime\": \"\",",
          "      \"scalesCode\": \"\",",
          "      \"operatorCode\": \"\",",
          "      \"packCode\": \"\",",
          "      \"weightGr\": 0,",
          "      \"minGr\": 0,",
          "      \"maxGr\": 0,",
          "      \"tareGr\": 0",
          "    },",
          "    {",
          "      \"id\": -4,",
          "      \"datetime\": \"a\\\"b\\\\c\\td\",",
          "      \"scalesCode\": \"Весы\",",
          "      \"operatorCode\": \"€\",",
          "      \"packCode\": \"??\",",
          "      \"weightGr\": -12,",
          "      \"minGr\": 0,",
          "      \"maxGr\": 9223372036854775807,",
          "      \"tareGr\": -1",
          "    }",
          "  ]",
          "}"}},
        {"goods report, one with a quote and a backslash",
         &kGoods,
         {{"12", "Иванов \"Иван\" \\ цех №2", "1 234,567", "2 468", "0,500", "12,50", "0,00"}},
         {"{", "  \"packTable\": [", "    {", "      \"operatorCode\": \"12\",",
          "      \"operatorName\": \"Иванов \\\"Иван\\\" \\\\ цех №2\",",
          "      \"sumWeight\": \"1 234,567\",", "      \"quantity\": \"2 468\",",
          "      \"averageWeight\": \"0,500\",", "      \"percentDownweight\": \"12,50\",",
          "      \"percentUpweight\": \"0,00\"", "    }", "  ]", "}"}},
        {"operator report, two with NULLs and a character beyond the page",
         &kOperators,
         {{"", "Без кода", "0,000", "0", QVariant(), "0,00", "0,00"},
          {"5", "Сыр 😀 中", "10,5", "21", "0,500", "", QVariant()}},
         {"{",
          "  \"operatorTable\": [",
          "    {",
          "      \"packCode\": \"\",",
          "      \"packName\": \"Без кода\",",
          "      \"sumWeight\": \"0,000\",",
          "      \"quantity\": \"0\",",
          "      \"averageWeight\": \"\",",
          "      \"percentDownweight\": \"0,00\",",
          "      \"percentUpweight\": \"0,00\"",
          "    },",
          "    {",
          "      \"packCode\": \"5\",",
          "      \"packName\": \"Сыр ? ?\",",
          "      \"sumWeight\": \"10,5\",",
          "      \"quantity\": \"21\",",
          "      \"averageWeight\": \"0,500\",",
          "      \"percentDownweight\": \"\",",
          "      \"percentUpweight\": \"\"",
          "    }",
          "  ]",
          "}"}},
    };
    // Each case gets its own file name, so no case reads another case's output.
    int index = 0;
    for (const DocumentCase& item : cases) {
        SCOPED_TRACE(item.name);
        // The cases share one database, so each case starts from an empty table.
        m_db.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(item.kind->table)));
        for (const QVariantList& row : item.rows) {
            insert(*item.kind, row);
        }
        const QString fileName = path(QStringLiteral("case%1.json").arg(index++));
        const JsonExportResult result = write(*item.kind, fileName);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        const QByteArray bytes = readFile(fileName);
        // The document ends with CRLF after the closing brace and has no UTF-8 byte-order mark.
        EXPECT_TRUE(bytes.endsWith("\r\n}\r\n"));
        EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
        // A single-byte page decodes one way only, so equal texts mean equal bytes.
        EXPECT_EQ(fromCp1251(bytes), document(item.lines));
    }
}

TEST_F(JsonReportWriterTest, CyrillicIsWrittenInWindows1251)
{
    insert(kGoods, {"1", "Ёлка", "Жя", QVariant(), QVariant(), QVariant(), QVariant()});
    ASSERT_TRUE(write(kGoods, path(QStringLiteral("goods.json"))).ok());
    const QByteArray bytes = readFile(path(QStringLiteral("goods.json")));
    EXPECT_TRUE(bytes.contains("\"operatorName\": \"\xA8\xEB\xEA\xE0\",\r\n")) << bytes.data();
    EXPECT_TRUE(bytes.contains("\"sumWeight\": \"\xC6\xFF\",\r\n"));
    // 0xD0 leads the UTF-8 form of Ё, Ж and л, so its absence shows that no UTF-8 text reached the
    // file.
    for (const char byte : bytes) {
        EXPECT_NE(static_cast<unsigned char>(byte), 0xD0) << "UTF-8 lead byte in the file";
    }
}

TEST_F(JsonReportWriterTest, ChunkSizeDoesNotChangeTheDocument)
{
    for (const WriterKind* kind : kWriters) {
        SCOPED_TRACE(kind->name);
        fillMany(*kind, 230);
        const QString byDefault = path(QStringLiteral("%1-default.json").arg(kind->table));
        ASSERT_TRUE(write(*kind, byDefault).ok());
        const QByteArray expected = readFile(byDefault);
        // Each row opens with "    {\r\n", so 230 rows give 230 openings.
        EXPECT_EQ(expected.count("    {\r\n"), 230);
        // Chunk sizes around the row count: 7 leaves a remainder (32 chunks of 7, then 6), 229
        // leaves one row, 230 fits exactly and 231 exceeds it.
        for (const int chunk : {1, 7, 229, 230, 231}) {
            const QString fileName = path(QStringLiteral("%1-%2.json").arg(kind->table).arg(chunk));
            ASSERT_TRUE(write(*kind, fileName, chunk).ok());
            EXPECT_EQ(readFile(fileName), expected) << "chunk " << chunk;
        }
    }
}

TEST_F(JsonReportWriterTest, ReportsProgressPerRow)
{
    for (const WriterKind* kind : kWriters) {
        SCOPED_TRACE(kind->name);
        fillMany(*kind, 12);
        // Fresh counters for each kind, since the fixture's progress has recorded earlier writes.
        m_progress = CountingProgress();
        // A chunk of 5 over 12 rows reads 5, 5, then 2, yet the expected step count is 12: one
        // step per row, not per chunk.
        ASSERT_TRUE(write(*kind, path(QStringLiteral("progress.json")), 5).ok());
        EXPECT_EQ(m_progress.begun, 1);
        EXPECT_EQ(m_progress.total, 12);
        EXPECT_EQ(m_progress.steps, 12);
        EXPECT_EQ(m_progress.ended, 1);
        EXPECT_EQ(m_progress.locks, 0);
        EXPECT_EQ(m_progress.caption, QStringLiteral("Сохранение данных в JSON-формате..."));
    }
}

TEST_F(JsonReportWriterTest, ReplacesAnExistingFileWhole)
{
    const QString fileName = path(QStringLiteral("regs.json"));
    // A 100000-byte file that is far longer than the new document, so a file that was only
    // overwritten and not truncated would show.
    writeFile(fileName, QByteArray(100000, 'x'));
    ASSERT_TRUE(write(kRegs, fileName).ok());
    EXPECT_EQ(readFile(fileName), QByteArray("{\r\n  \"reportTable\": [\r\n  ]\r\n}\r\n"));
    // Only the target is left, so no temporary file remains beside it.
    EXPECT_EQ(entries(m_out.path()), QStringList{QStringLiteral("regs.json")});
}

// The error must start with the fixed head that names the file, and then give some reason.
void expectSaveError(const JsonExportResult& result, const QString& fileName)
{
    ASSERT_FALSE(result.ok());
    const QString head = QStringLiteral("Не удалось сохранить файл \"%1\": ").arg(fileName);
    EXPECT_TRUE(result.error.startsWith(head)) << result.error.toStdString();
    EXPECT_GT(result.error.size(), head.size()) << "no reason given";
}

TEST_F(JsonReportWriterTest, MissingFolderIsReported)
{
    fillMany(kRegs, 3);
    const QString fileName = path(QStringLiteral("missing/regs.json"));
    expectSaveError(write(kRegs, fileName), fileName);
    // The writer must not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing"))));
    EXPECT_TRUE(entries(m_out.path()).isEmpty());
    // Begin and end stay paired even when the save fails.
    EXPECT_EQ(m_progress.begun, 1);
    EXPECT_EQ(m_progress.ended, 1);
}

TEST_F(JsonReportWriterTest, DirectoryInTheTargetsPlaceStays)
{
    fillMany(kOperators, 3);
    const QString fileName = path(QStringLiteral("report.json"));
    ASSERT_TRUE(QDir(m_out.path()).mkdir(QStringLiteral("report.json")));
    writeFile(path(QStringLiteral("report.json/inside.txt")), "kept");
    expectSaveError(write(kOperators, fileName), fileName);
    // The directory standing where the file should go keeps its place and its content.
    EXPECT_TRUE(QFileInfo(fileName).isDir());
    EXPECT_EQ(readFile(path(QStringLiteral("report.json/inside.txt"))), QByteArray("kept"));
    EXPECT_EQ(entries(m_out.path()), QStringList{QStringLiteral("report.json")});
    EXPECT_EQ(m_progress.ended, 1);
}

// A write that fails part-way (the file size limit of the process stands in for a full
// disk): the temporary file goes, the earlier document stays.
TEST_F(JsonReportWriterTest, FailedWriteKeepsTheEarlierFile)
{
    // 400 rows give a document far larger than the 4096-byte limit set below.
    fillMany(kRegs, 400);
    const QString fileName = path(QStringLiteral("regs.json"));
    const QByteArray earlier("{\"earlier\": true}\r\n");
    writeFile(fileName, earlier);

    // The current limits are saved to be restored right after the write.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const JsonExportResult result = write(kRegs, fileName, 10);
    // The limit and handler are restored before any assertion, since a failing ASSERT returns
    // early and would leave them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    expectSaveError(result, fileName);
    // The cause in the user's words, the system's own text after it.
    EXPECT_TRUE(result.error.contains(QStringLiteral(": файл слишком велик для этого диска. ")))
        << result.error.toStdString();
    // The support details are set off by a blank line.
    EXPECT_TRUE(result.error.contains(QStringLiteral("\r\n\r\nСведения для службы поддержки: ")));
    EXPECT_EQ(readFile(fileName), earlier);
    EXPECT_EQ(entries(m_out.path()), QStringList{QStringLiteral("regs.json")});
    EXPECT_EQ(m_progress.begun, 1);
    EXPECT_EQ(m_progress.ended, 1);
}

// Stopped halfway: the earlier file stays as it was and nothing else is left in the folder.
TEST_F(JsonReportWriterTest, AStoppedExportKeepsTheEarlierFile)
{
    fillMany(kRegs, 400);
    const QString fileName = path(QStringLiteral("regs.json"));
    writeFile(fileName, "earlier");
    QuietProgress stopping;
    // With 400 rows, the export stops partway through.
    stopping.cancelAt = 150;
    // Calls the function directly to pass a progress other than the fixture's.
    const JsonExportResult result = kRegs.write(m_db.connection(), fileName, stopping, 10);
    EXPECT_TRUE(result.cancelled);
    // A stop is not an error: ok() holds and cancelled is set.
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(readFile(fileName), QByteArray("earlier"));
    EXPECT_EQ(entries(m_out.path()), QStringList{QStringLiteral("regs.json")});
}

TEST_F(JsonReportWriterTest, DatabaseFailureLeavesNoFile)
{
    const QString fileName = path(QStringLiteral("goods.json"));
    writeFile(fileName, "old");
    // Dropping the table makes the writer's query fail before any file is replaced.
    m_db.exec(QStringLiteral("DROP TABLE reportGoods"));
    expectSaveError(write(kGoods, fileName), fileName);
    EXPECT_EQ(readFile(fileName), QByteArray("old"));
    EXPECT_EQ(entries(m_out.path()), QStringList{QStringLiteral("goods.json")});
    EXPECT_EQ(m_progress.ended, 1);
}

} // namespace
