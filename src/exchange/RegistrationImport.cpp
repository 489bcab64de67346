#include "exchange/RegistrationImport.h"

#include "exchange/KilogramText.h"
#include "exchange/RegistrationPieces.h"
#include "exchange/RegistrationRule.h"
#include "storage/Connection.h"
#include "storage/Progress.h"
#include "storage/RunAside.h"

#include <QCollator>
#include <QDir>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr const char* kInsertSql =
    "INSERT INTO reportTable (regId, number, datetime, scalesCode, operatorCode, operatorName, "
    "packCode, packName, weightGr, minGr, maxGr, tareGr, weightKg, minKg, maxKg, tareKg) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

// Runs statements of the import on a thread of their own while this one keeps the window
// answering: committing or rolling back a million rows is one call that takes longer than
// the window may freeze. The connection is not used here meanwhile; SQLite built for
// serialized use would make any such use wait rather than break.
bool whileAnswering(Progress& progress, const std::function<bool()>& work)
{
    if (sqlite3_threadsafe() != 1) {
        return work();
    }
    return RunAside<bool>(work, [&progress] { progress.KeepAnswering(); });
}

// One transaction and one insert statement for the whole import, with a savepoint around
// each document so that a document found broken halfway leaves nothing behind.
class ReportWriter {
public:
    explicit ReportWriter(Connection& connection)
        : m_connection(connection), m_database(connection.sqliteHandle()),
          m_separator(QLocale().decimalPoint().toStdString())
    {
    }
    ~ReportWriter() { finalize(); }
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // Begins the transaction and empties reportTable, calling `between` now and then.
    bool start(const std::function<void()>& between)
    {
        if (!exec("BEGIN")) {
            return false;
        }
        m_inTransaction = true;
        if (!clear(between)) {
            return false;
        }
        if (sqlite3_prepare_v2(m_database, kInsertSql, -1, &m_insert, nullptr) != SQLITE_OK) {
            return failed();
        }
        return true;
    }

    bool beginDocument() { return exec("SAVEPOINT registration_document"); }
    bool keepDocument() { return exec("RELEASE registration_document"); }
    bool dropDocument(Progress& progress)
    {
        return whileAnswering(progress, [this] {
            return exec("ROLLBACK TO registration_document") &&
                   exec("RELEASE registration_document");
        });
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

    bool commit(Progress& progress)
    {
        finalize();
        if (!whileAnswering(progress, [this] { return exec("COMMIT"); })) {
            return false;
        }
        m_inTransaction = false;
        return true;
    }

    // After a fault or a stop: nothing of the import stays, and neither do the rows the
    // rollback brought back, so that reportTable never mixes two imports.
    void abandon(Progress& progress)
    {
        finalize();
        whileAnswering(progress, [this] {
            if (m_inTransaction && sqlite3_get_autocommit(m_database) == 0) {
                sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            sqlite3_exec(m_database, "DELETE FROM reportTable", nullptr, nullptr, nullptr);
            return true;
        });
        m_inTransaction = false;
    }

    const QString& error() const { return m_error; }
    bool failedAlready() const { return !m_error.isEmpty(); }

private:
    // The rows of an earlier import go a slice at a time, `between` called after each: a
    // million of them take a second to delete in one statement, time the window would not
    // answer in.
    bool clear(const std::function<void()>& between)
    {
        static constexpr int kClearRows = 50000;
        sqlite3_stmt* slice = nullptr;
        if (sqlite3_prepare_v2(m_database,
                               "DELETE FROM reportTable WHERE id <= (SELECT id FROM reportTable "
                               "ORDER BY id LIMIT 1 OFFSET ?1)",
                               -1, &slice, nullptr) != SQLITE_OK) {
            return failed();
        }
        sqlite3_bind_int(slice, 1, kClearRows - 1);
        // A slice deletes nothing once fewer rows are left than it holds.
        int status = SQLITE_DONE;
        while ((status = sqlite3_step(slice)) == SQLITE_DONE && sqlite3_changes(m_database) > 0) {
            sqlite3_reset(slice);
            between();
        }
        sqlite3_finalize(slice);
        if (status != SQLITE_DONE) {
            return failed();
        }
        return exec("DELETE FROM reportTable");
    }

    bool exec(const char* sql)
    {
        return sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr) == SQLITE_OK || failed();
    }

    bool failed()
    {
        m_error = m_connection.describeHandleError();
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

    Connection& m_connection;
    sqlite3* m_database;
    sqlite3_stmt* m_insert = nullptr;
    bool m_inTransaction = false;
    std::string m_separator; // the locale's decimal separator in UTF-8
    char m_kilograms[4][KilogramTexts::kBufferSize];
    QString m_error;
};

// Stores the registrations of one array piece by piece, the next piece parsed meanwhile.
// False when a piece is no JSON (the document says where) or `store` failed.
template <typename Store>
bool storeArray(const RegistrationDocument::Array& array, RegistrationDocument& document,
                PieceWorker& worker, Store& store, Progress& progress, qint64* stored)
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
    // Elements dealt with: the bar stays there while an element of many megabytes is parsed.
    int completed = 0;
    const auto keepAnswering = [&progress, &completed] { progress.AdvanceProgress(completed); };
    const auto step = [&progress, &completed] {
        progress.StepProgress();
        completed += completed < INT_MAX ? 1 : 0;
    };
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const RegistrationDocument::Piece& piece = pieces[index];
        const ParsedPiece& parsed = worker.wait(keepAnswering);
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
                step();
            }
            if (!store(parsed.registrations[kept])) {
                worker.drain();
                return false;
            }
            ++*stored;
            step();
            ++stepped;
        }
        for (; stepped < parsed.elements; ++stepped) {
            step();
        }
        const std::size_t end = piece.offset + piece.size;
        if (end - releasedTo >= RegistrationDocument::kReleaseBytes || index + 1 == pieces.size()) {
            document.release(releasedTo, end);
            releasedTo = end;
        }
    }
    return true;
}

// Walks one document and stores the registrations of its arrays. The bar shows the walk's
// share of the document until an array is found, then a step for each of its elements; a
// long walk after an array shows its share again. False when the document is not imported:
// its fault, or `store` failed.
template <typename Store>
bool readDocument(RegistrationDocument& document, std::unique_ptr<PieceWorker>& worker,
                  Progress& progress, Store& store, qint64* stored)
{
    bool walking = true; // the caller has begun the walk's stage
    const std::size_t size = document.bytes().size();
    return document.walk(
        [&](const RegistrationDocument::Array& array) {
            progress.BeginProgress(static_cast<int>(std::min<std::size_t>(array.elements, INT_MAX)),
                                   QStringLiteral("Обработка данных..."));
            walking = false;
            if (!worker) {
                worker = std::make_unique<PieceWorker>();
            }
            return storeArray(array, document, *worker, store, progress, stored);
        },
        [&](std::size_t walked) {
            if (!walking) {
                progress.BeginProgress(100, QStringLiteral("Подготовка данных..."));
                walking = true;
            }
            // Never 100 %: the walk reports only bytes that it has walked and the document
            // goes on after.
            progress.AdvanceProgress(static_cast<int>(walked * 100 / size));
        });
}

// A progress display nobody sees.
class NoProgress : public Progress {
public:
    void LockPages(bool) override {}
    void BeginProgress(int, const QString&) override {}
    void StepProgress() override {}
    void EndProgress() override {}
};

} // namespace

RegistrationReader::RegistrationReader(std::size_t pieceBytes) : m_pieceBytes(pieceBytes) {}

RegistrationReader::~RegistrationReader() = default;

QString RegistrationReader::read(std::string_view bytes,
                                 const std::function<void(const RawRegistration&)>& onRegistration)
{
    RegistrationDocument document(m_pieceBytes);
    if (!document.openBytes(bytes)) {
        return document.faultText();
    }
    NoProgress progress;
    const auto store = [&onRegistration](const RawRegistration& registration) {
        onRegistration(registration);
        return true;
    };
    qint64 stored = 0;
    readDocument(document, m_worker, progress, store, &stored);
    // A document given up halfway may leave a piece being parsed: it must not outlive the
    // bytes it reads.
    if (m_worker) {
        m_worker->drain();
    }
    return document.faultText();
}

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
    const QStringList names = RegistrationDocuments(dataFolder);
    // The first document's stage begins before the rows of an earlier import are deleted, so
    // that the window answers from the start; without a document nothing is shown.
    const QString walkCaption = QStringLiteral("Подготовка данных...");
    if (!names.isEmpty()) {
        progress.BeginProgress(100, walkCaption);
    }
    ReportWriter writer(connection);
    const bool started = writer.start([&progress, &names] {
        if (!names.isEmpty()) {
            progress.AdvanceProgress(0);
        }
    });
    if (!started) {
        writer.abandon(progress);
        result.error = writer.error();
        if (!names.isEmpty()) {
            progress.EndProgress();
        }
        return result;
    }

    const QDir folder(dataFolder);
    RegistrationDocument document(pieceBytes);
    std::unique_ptr<PieceWorker> worker; // started with the first array
    // Stopped by the user: checked once a registration, as cheap as the bar's step.
    bool cancelled = false;
    const auto insert = [&writer, &progress, &cancelled](const RawRegistration& registration) {
        if (progress.Cancelled()) {
            cancelled = true;
            return false;
        }
        return writer.insert(registration);
    };
    for (const QString& name : names) {
        if (result.documents++ > 0) {
            progress.BeginProgress(100, walkCaption);
        }
        if (!document.open(folder.filePath(name))) {
            result.skipped.append({name, document.faultText()});
            continue;
        }
        if (!writer.beginDocument()) {
            break;
        }
        qint64 stored = 0;
        const bool walked = readDocument(document, worker, progress, insert, &stored);
        if (writer.failedAlready() || cancelled || progress.Cancelled()) {
            cancelled = !writer.failedAlready();
            break;
        }
        if (!walked) {
            result.skipped.append({name, document.faultText()});
            if (!writer.dropDocument(progress)) {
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

    if (cancelled) {
        // A stopped import leaves reportTable empty rather than half filled.
        writer.abandon(progress);
        result = RegistrationImportResult();
        result.documents = static_cast<int>(names.size());
        result.cancelled = true;
    } else if (writer.failedAlready() || !writer.commit(progress)) {
        writer.abandon(progress);
        result.error = writer.error();
        result.stored = 0;
    }
    if (!names.isEmpty()) {
        progress.EndProgress();
    }
    return result;
}
