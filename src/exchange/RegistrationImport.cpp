#include "exchange/RegistrationImport.h"

#include "exchange/KilogramText.h"
#include "exchange/RegistrationPieces.h"
#include "exchange/RegistrationRule.h"
#include "storage/Connection.h"
#include "storage/Progress.h"

#include <QCollator>
#include <QDir>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* kInsertSql =
    "INSERT INTO reportTable (regId, number, datetime, scalesCode, operatorCode, operatorName, "
    "packCode, packName, weightGr, minGr, maxGr, tareGr, weightKg, minKg, maxKg, tareKg) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

// One transaction and one insert statement for the whole import, with a savepoint around
// each document so that a document found broken halfway leaves nothing behind.
class ReportWriter {
public:
    explicit ReportWriter(sqlite3* database)
        : m_database(database), m_separator(QLocale().decimalPoint().toStdString())
    {
    }
    ~ReportWriter() { finalize(); }
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    bool start()
    {
        if (!exec("BEGIN")) {
            return false;
        }
        m_inTransaction = true;
        if (!exec("DELETE FROM reportTable")) {
            return false;
        }
        if (sqlite3_prepare_v2(m_database, kInsertSql, -1, &m_insert, nullptr) != SQLITE_OK) {
            return failed();
        }
        return true;
    }

    bool beginDocument() { return exec("SAVEPOINT registration_document"); }
    bool keepDocument() { return exec("RELEASE registration_document"); }
    bool dropDocument()
    {
        return exec("ROLLBACK TO registration_document") && exec("RELEASE registration_document");
    }

    bool insert(const RawRegistration& registration)
    {
        using Field = RawRegistration::Field;
        sqlite3_bind_int(m_insert, 1, registration.number(RawRegistration::RegId));
        sqlite3_bind_int(m_insert, 2, registration.number(RawRegistration::Number));
        bindText(3, registration.text(RawRegistration::Date));
        bindText(4, registration.text(RawRegistration::ScalesCode));
        bindText(5, registration.text(RawRegistration::OperatorCode));
        bindText(6, registration.text(RawRegistration::OperatorName));
        bindText(7, registration.text(RawRegistration::PackCode));
        bindText(8, registration.text(RawRegistration::PackName));
        const Field weights[] = {RawRegistration::WeightGr, RawRegistration::MinGr,
                                 RawRegistration::MaxGr, RawRegistration::TareGr};
        for (int index = 0; index < 4; ++index) {
            const qint32 grams = registration.number(weights[index]);
            sqlite3_bind_int(m_insert, 9 + index, grams);
            const std::size_t length =
                KilogramTexts::Format(grams, m_separator, m_kilograms[index]);
            sqlite3_bind_text(m_insert, 13 + index, m_kilograms[index], static_cast<int>(length),
                              SQLITE_STATIC);
        }
        const int status = sqlite3_step(m_insert);
        if (status != SQLITE_DONE) {
            failed();
            sqlite3_reset(m_insert);
            return false;
        }
        sqlite3_reset(m_insert);
        return true;
    }

    bool commit()
    {
        finalize();
        if (!exec("COMMIT")) {
            return false;
        }
        m_inTransaction = false;
        return true;
    }

    // After a fault: nothing of the import stays, and neither do the rows the rollback brought
    // back, so that reportTable never mixes two imports.
    void abandon()
    {
        finalize();
        if (m_inTransaction && sqlite3_get_autocommit(m_database) == 0) {
            sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        m_inTransaction = false;
        sqlite3_exec(m_database, "DELETE FROM reportTable", nullptr, nullptr, nullptr);
    }

    const QString& error() const { return m_error; }
    bool failedAlready() const { return !m_error.isEmpty(); }

private:
    bool exec(const char* sql)
    {
        return sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr) == SQLITE_OK || failed();
    }

    bool failed()
    {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_database));
        return false;
    }

    void bindText(int index, std::string_view text)
    {
        // An empty text, never NULL: a member that is missing reads as "".
        sqlite3_bind_text64(m_insert, index, text.empty() ? "" : text.data(), text.size(),
                            SQLITE_STATIC, SQLITE_UTF8);
    }

    void finalize()
    {
        if (m_insert != nullptr) {
            sqlite3_finalize(m_insert);
            m_insert = nullptr;
        }
    }

    sqlite3* m_database;
    sqlite3_stmt* m_insert = nullptr;
    bool m_inTransaction = false;
    std::string m_separator; // the locale's decimal separator in UTF-8
    char m_kilograms[4][KilogramTexts::kBufferSize];
    QString m_error;
};

// Stores the registrations of one array piece by piece, the next piece parsed meanwhile.
// False when a piece is no JSON (the document says where) or the writer failed.
bool storeArray(const RegistrationDocument::Array& array, RegistrationDocument& document,
                PieceWorker& worker, ReportWriter& writer, Progress& progress, qint64* stored)
{
    const std::vector<RegistrationDocument::Piece>& pieces = array.pieces;
    const auto bytesOf = [&document](const RegistrationDocument::Piece& piece) {
        return document.bytes().substr(piece.offset, piece.size);
    };
    if (pieces.empty()) {
        return true;
    }
    worker.start(bytesOf(pieces.front()), pieces.front().elements);
    std::size_t releasedTo = pieces.front().offset;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const RegistrationDocument::Piece& piece = pieces[index];
        const ParsedPiece& parsed = worker.wait();
        if (!parsed.valid) {
            document.setInvalid(piece.offset + parsed.faultOffset);
            return false;
        }
        if (index + 1 < pieces.size()) {
            worker.start(bytesOf(pieces[index + 1]), pieces[index + 1].elements);
        }
        // A step for every element, stored or not, once it is dealt with.
        std::size_t stepped = 0;
        for (std::size_t kept = 0; kept < parsed.registrations.size(); ++kept) {
            for (; stepped < parsed.elementOf[kept]; ++stepped) {
                progress.StepProgress();
            }
            if (!writer.insert(parsed.registrations[kept])) {
                worker.drain();
                return false;
            }
            ++*stored;
            progress.StepProgress();
            ++stepped;
        }
        for (; stepped < parsed.elements; ++stepped) {
            progress.StepProgress();
        }
        const std::size_t end = piece.offset + piece.size;
        if (end - releasedTo >= RegistrationDocument::kReleaseBytes || index + 1 == pieces.size()) {
            document.release(releasedTo, end);
            releasedTo = end;
        }
    }
    return true;
}

} // namespace

bool IsValidRegistration(const TRegistration& registration)
{
    return RegistrationRule::Accepts(registration.WeightGr, registration.MinGr, registration.MaxGr,
                                     RegistrationRule::DateMilliseconds(registration.Date));
}

QStringList RegistrationDocuments(const QString& dataFolder)
{
    QStringList names;
    const QStringList files = QDir(dataFolder).entryList(QDir::Files);
    for (const QString& name : files) {
        if (name.startsWith(QLatin1String("reg"), Qt::CaseInsensitive)) {
            names << name;
        }
    }
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), [&collator](const QString& left, const QString& right) {
        const int order = collator.compare(left, right);
        return order != 0 ? order < 0 : left < right;
    });
    return names;
}

RegistrationImportResult ImportRegistrations(Connection& connection, const QString& dataFolder,
                                             Progress& progress, std::size_t pieceBytes)
{
    RegistrationImportResult result;
    sqlite3* database = connection.sqliteHandle();
    if (database == nullptr) {
        result.error = QStringLiteral("Нет соединения с базой данных.");
        return result;
    }
    ReportWriter writer(database);
    if (!writer.start()) {
        writer.abandon();
        result.error = writer.error();
        return result;
    }

    const QStringList names = RegistrationDocuments(dataFolder);
    const QDir folder(dataFolder);
    RegistrationDocument document(pieceBytes);
    std::optional<PieceWorker> worker; // started with the first array
    for (const QString& name : names) {
        ++result.documents;
        progress.BeginProgress(100, QStringLiteral("Подготовка данных..."));
        if (!document.open(folder.filePath(name))) {
            result.skipped.append({name, document.faultText()});
            continue;
        }
        if (!writer.beginDocument()) {
            break;
        }
        qint64 stored = 0;
        const bool walked = document.walk([&](const RegistrationDocument::Array& array) {
            progress.BeginProgress(static_cast<int>(std::min<std::size_t>(array.elements, INT_MAX)),
                                   QStringLiteral("Обработка данных..."));
            if (!worker) {
                worker.emplace();
            }
            return storeArray(array, document, *worker, writer, progress, &stored);
        });
        if (writer.failedAlready()) {
            break;
        }
        if (!walked) {
            result.skipped.append({name, document.faultText()});
            if (!writer.dropDocument()) {
                break;
            }
            continue;
        }
        if (!writer.keepDocument()) {
            break;
        }
        result.stored += stored;
    }
    document.close();

    if (writer.failedAlready() || !writer.commit()) {
        writer.abandon();
        result.error = writer.error();
        result.stored = 0;
    }
    if (!names.isEmpty()) {
        progress.EndProgress();
    }
    return result;
}
