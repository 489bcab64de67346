// The registration import against any document a scales unit might leave in the data folder.
//
// Each input is written as the data folder's only registration document and imported into a
// real database, in pieces small enough that arrays are cut many times. The outcome is held
// against simdjson's DOM parser: a document that is no JSON object is skipped whole and
// leaves no row; any other is imported, and the rows are exactly the registrations the
// import's rule keeps among the elements of the top-level members' arrays, field by field,
// in document order. The rule itself (RegistrationRule::Accepts) is called as it stands;
// what is checked is everything that feeds it and what is stored.

#include "JsonCheck.h"

#include "registrations/RegistrationImport.h"
#include "registrations/RegistrationRule.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Progress.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kPieceBytes = 64;

// A registration as the document holds it. A text is unknown when the DOM parser cannot
// give back how it was written (a number with a fraction or an exponent).
struct Expected {
    std::int64_t numbers[6] = {};
    std::optional<std::string> texts[6];
};

enum NumberField { RegId, Number, WeightGr, MinGr, MaxGr, TareGr };
enum TextField { Date, ScalesCode, OperatorCode, OperatorName, PackCode, PackName };

struct Stored {
    std::int64_t numbers[6] = {};
    std::string texts[6];
};

struct Fixture {
    QTemporaryDir dir;
    QString folder;
    QString document;
    Connection connection;
    NoProgress progress;
    sqlite3_stmt* rows = nullptr;
};

Fixture* fixture = nullptr;

[[noreturn]] void mismatch(const char* what)
{
    std::fprintf(stderr, "registration import: %s\n", what);
    std::abort();
}

// A plain JSON integer within 32 bits, 0 for any other value.
std::int64_t wholeNumber(simdjson::dom::element value)
{
    std::int64_t number = 0;
    if (value.type() == simdjson::dom::element_type::INT64 &&
        value.get(number) == simdjson::SUCCESS && number >= INT32_MIN && number <= INT32_MAX) {
        return number;
    }
    return 0;
}

// A string's decoded value, the literal text of true, false or null, an integer's digits,
// nothing for an object or an array.
std::optional<std::string> text(simdjson::dom::element value)
{
    using Type = simdjson::dom::element_type;
    switch (value.type()) {
    case Type::STRING: return std::string(std::string_view(value));
    case Type::BOOL: return bool(value) ? "true" : "false";
    case Type::NULL_VALUE: return "null";
    case Type::OBJECT:
    case Type::ARRAY: return "";
    case Type::INT64:
        // -0 is an integer the DOM parser reads as 0: how it was written is unknown then.
        return std::int64_t(value) == 0 ? std::nullopt
                                        : std::optional(std::to_string(std::int64_t(value)));
    case Type::UINT64: return std::to_string(std::uint64_t(value));
    case Type::DOUBLE: return std::nullopt;
    }
    return std::nullopt;
}

// The time stamp in milliseconds as the rule reads it: only an optional sign and digits
// within 64 bits count, and every JSON number written otherwise reads 0.
std::int64_t dateMilliseconds(simdjson::dom::element value)
{
    switch (value.type()) {
    case simdjson::dom::element_type::STRING:
        return RegistrationRule::DateMilliseconds(std::string_view(value));
    case simdjson::dom::element_type::INT64: return std::int64_t(value);
    default: return 0;
    }
}

std::vector<Expected> expectedRows(simdjson::dom::object document)
{
    std::vector<Expected> rows;
    for (const auto member : document) {
        if (member.value.type() != simdjson::dom::element_type::ARRAY) {
            continue;
        }
        for (const simdjson::dom::element element : simdjson::dom::array(member.value)) {
            Expected row;
            std::int64_t date = 0;
            for (int index = 0; index < 6; ++index) {
                row.texts[index] = std::string();
            }
            if (element.type() == simdjson::dom::element_type::OBJECT) {
                // A name written twice counts by its last value.
                for (const auto field : simdjson::dom::object(element)) {
                    const std::string_view name = field.key;
                    const simdjson::dom::element value = field.value;
                    if (name == "id") {
                        row.numbers[RegId] = wholeNumber(value);
                    } else if (name == "number") {
                        row.numbers[Number] = wholeNumber(value);
                    } else if (name == "weightGr") {
                        row.numbers[WeightGr] = wholeNumber(value);
                    } else if (name == "minGr") {
                        row.numbers[MinGr] = wholeNumber(value);
                    } else if (name == "maxGr") {
                        row.numbers[MaxGr] = wholeNumber(value);
                    } else if (name == "tareGr") {
                        row.numbers[TareGr] = wholeNumber(value);
                    } else if (name == "datetime") {
                        row.texts[Date] = text(value);
                        date = dateMilliseconds(value);
                    } else if (name == "scalesCode") {
                        row.texts[ScalesCode] = text(value);
                    } else if (name == "operatorCode") {
                        row.texts[OperatorCode] = text(value);
                    } else if (name == "operatorName") {
                        row.texts[OperatorName] = text(value);
                    } else if (name == "packCode") {
                        row.texts[PackCode] = text(value);
                    } else if (name == "packName") {
                        row.texts[PackName] = text(value);
                    }
                }
            }
            if (RegistrationRule::Accepts(static_cast<qint32>(row.numbers[WeightGr]),
                                          static_cast<qint32>(row.numbers[MinGr]),
                                          static_cast<qint32>(row.numbers[MaxGr]), date)) {
                rows.push_back(row);
            }
        }
    }
    return rows;
}

std::vector<Stored> storedRows()
{
    std::vector<Stored> rows;
    sqlite3_stmt* statement = fixture->rows;
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        Stored row;
        for (int index = 0; index < 6; ++index) {
            row.numbers[index] = sqlite3_column_int64(statement, index);
            const auto* bytes =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 6 + index));
            row.texts[index].assign(
                bytes != nullptr ? bytes : "",
                static_cast<std::size_t>(sqlite3_column_bytes(statement, 6 + index)));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_reset(statement);
    if (status != SQLITE_DONE) {
        mismatch("reportTable cannot be read");
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    fixture = new Fixture;
    if (!fixture->dir.isValid()) {
        mismatch("no temporary folder");
    }
    fixture->folder = fixture->dir.path() + QLatin1Char('/');
    fixture->document = fixture->folder + QStringLiteral("reg1.json");
    EnsureSchema(fixture->folder);
    QString error;
    if (!fixture->connection.open(fixture->folder, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        mismatch("the database does not open");
    }
    const Connection::Lease lease = fixture->connection.lease();
    sqlite3* database = lease.get();
    // Nothing here has to survive a power cut: every import writes without waiting for the disk.
    sqlite3_exec(database, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    if (sqlite3_prepare_v2(database,
                           "SELECT regId, number, weightGr, minGr, maxGr, tareGr, datetime, "
                           "scalesCode, operatorCode, operatorName, packCode, packName "
                           "FROM reportTable ORDER BY id",
                           -1, &fixture->rows, nullptr) != SQLITE_OK) {
        mismatch("reportTable cannot be queried");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    {
        QFile file(fixture->document);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes.data(), static_cast<qint64>(size)) != static_cast<qint64>(size)) {
            mismatch("the document cannot be written");
        }
    }

    const RegistrationImportResult result =
        ImportRegistrations(fixture->connection, fixture->folder, fixture->progress, kPieceBytes);
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error));
        mismatch("the import failed as a whole");
    }
    if (result.documents != 1) {
        mismatch("the document is not counted");
    }
    const bool skipped = !result.skipped.isEmpty();
    if (result.skipped.size() > 1 ||
        (skipped && result.skipped.front().fileName != QLatin1String("reg1.json"))) {
        mismatch("another document is skipped");
    }
    const std::vector<Stored> stored = storedRows();
    if (static_cast<qint64>(stored.size()) != result.stored) {
        mismatch("the count of stored rows is not what reportTable holds");
    }
    if (skipped && !stored.empty()) {
        mismatch("a skipped document left rows behind");
    }

    // A byte-order mark, as tools on Windows write one, goes before the document: the import
    // passes it over, as RFC 8259 lets a parser do.
    std::string_view json = bytes;
    if (json.starts_with("\xEF\xBB\xBF")) {
        json.remove_prefix(3);
    }
    simdjson::dom::element root;
    const JsonCheck::Verdict verdict = JsonCheck::Judge(json, &root);
    if (verdict == JsonCheck::Verdict::Undecidable) {
        return 0;
    }
    if (verdict == JsonCheck::Verdict::Invalid ||
        root.type() != simdjson::dom::element_type::OBJECT) {
        if (!skipped) {
            mismatch("a document that is no JSON object is imported");
        }
        return 0;
    }
    if (skipped) {
        mismatch("a JSON object is skipped");
    }
    const std::vector<Expected> expected = expectedRows(simdjson::dom::object(root));
    if (expected.size() != stored.size()) {
        std::fprintf(stderr, "expected %zu rows, stored %zu\n", expected.size(), stored.size());
        mismatch("the rows are not the registrations the rule keeps");
    }
    for (std::size_t row = 0; row < stored.size(); ++row) {
        for (int index = 0; index < 6; ++index) {
            if (stored[row].numbers[index] != expected[row].numbers[index]) {
                std::fprintf(stderr, "row %zu, number %d: expected %lld, stored %lld\n", row, index,
                             static_cast<long long>(expected[row].numbers[index]),
                             static_cast<long long>(stored[row].numbers[index]));
                mismatch("a stored number differs");
            }
            const std::optional<std::string>& text = expected[row].texts[index];
            if (text && stored[row].texts[index] != *text) {
                std::fprintf(stderr, "row %zu, text %d: expected \"%s\", stored \"%s\"\n", row,
                             index, text->c_str(), stored[row].texts[index].c_str());
                mismatch("a stored text differs");
            }
        }
    }
    return 0;
}
