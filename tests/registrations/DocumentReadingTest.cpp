#include "registrations/RawRegistration.h"
#include "registrations/RegistrationReader.h"

#include <QFile>

#include <gtest/gtest.h>

#include <simdjson.h>

#include <map>
#include <memory>
#include <string>

namespace {

std::string fixture(const char* name)
{
    QFile file(QStringLiteral(KVARNEL_TEST_DATA_DIR "/import/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().toStdString();
}

struct Reading {
    QString reason; // empty when the import would take the document
    QStringList rows;
};

// regId|weightGr|packName of every registration the import would store.
Reading read(const std::string& document, std::size_t pieceBytes)
{
    // One reader for each piece size, its parsing thread kept for all the documents.
    static std::map<std::size_t, std::unique_ptr<RegistrationReader>> readers;
    std::unique_ptr<RegistrationReader>& reader = readers[pieceBytes];
    if (!reader) {
        reader = std::make_unique<RegistrationReader>(pieceBytes);
    }
    Reading reading;
    reading.reason = reader->read(document, [&reading](const RawRegistration& registration) {
        const std::string_view name = registration.text(RawRegistration::PackName);
        reading.rows << QStringLiteral("%1|%2|%3")
                            .arg(registration.number(RawRegistration::RegId))
                            .arg(registration.number(RawRegistration::WeightGr))
                            .arg(QString::fromUtf8(name.data(),
                                                   static_cast<qsizetype>(name.size())));
    });
    return reading;
}

const std::size_t kPieceSizes[] = {RegistrationDocument::kDefaultPieceBytes, 0, 300};

TEST(DocumentReadingTest, MemoryIsReadAsTheImportReadsFiles)
{
    for (const std::size_t pieceBytes : kPieceSizes) {
        const Reading frame = read(fixture("frame.json"), pieceBytes);
        EXPECT_TRUE(frame.reason.isEmpty()) << frame.reason.toStdString();
        EXPECT_EQ(frame.rows, (QStringList{"1|100|", "2|200|", "3|300|"}));
        const Reading two = read(fixture("two.json"), pieceBytes);
        EXPECT_EQ(two.rows, (QStringList{"2|1001|Сахар"}));
        EXPECT_EQ(read("\xEF\xBB\xBF" + fixture("two.json"), pieceBytes).rows, two.rows);
        EXPECT_EQ(read("{\"a\": [{\"weightGr\": 1} {\"weightGr\": 2}]}", pieceBytes).reason,
                  QStringLiteral("Ошибка в записи JSON на байте 24."));
        EXPECT_EQ(read("", pieceBytes).reason, QStringLiteral("Файл пуст."));
    }
}

// The tree parser of simdjson is the reference for what is JSON: a document is imported
// exactly when it takes it as an object. It refuses numbers beyond 64 bits or a double's
// range, which are JSON all the same; no such number comes out of these changes.
bool treeParserTakesObject(const std::string& document)
{
    static simdjson::dom::parser parser;
    simdjson::dom::element root;
    return parser.parse(simdjson::padded_string(document)).get(root) == simdjson::SUCCESS &&
           root.is_object();
}

// Every byte of small documents replaced by each of a few bytes that JSON gives a meaning,
// or taken out: most of the damage lands where the import reads nothing.
TEST(DocumentReadingTest, ImportedExactlyWhenJsonObject)
{
    const std::string replacements[] = {"", " ", ",", ":", "\"", "}", "]", "{", "1", "x", "\\"};
    int mismatches = 0;
    for (const char* name : {"two.json", "frame.json", "fields.json"}) {
        const std::string whole = fixture(name);
        for (std::size_t position = 0; position < whole.size(); ++position) {
            for (const std::string& replacement : replacements) {
                std::string document = whole;
                document.replace(position, 1, replacement);
                const bool json = treeParserTakesObject(document);
                const std::size_t pieceBytes = kPieceSizes[position % std::size(kPieceSizes)];
                const Reading reading = read(document, pieceBytes);
                if (reading.reason.isEmpty() != json && ++mismatches <= 10) {
                    ADD_FAILURE() << name << ", byte " << position << " made '" << replacement
                                  << "', pieces of " << pieceBytes << ": "
                                  << (json ? "JSON" : "no JSON") << " but read as "
                                  << (reading.reason.isEmpty() ? std::string("imported")
                                                               : reading.reason.toStdString());
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
