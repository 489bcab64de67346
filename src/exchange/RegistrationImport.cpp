#include "exchange/RegistrationImport.h"

#include "exchange/KilogramText.h"
#include "exchange/RegistrationPieces.h"
#include "exchange/RegistrationRule.h"
#include "exchange/ReportWriter.h"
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
                                             Progress& progress, const ArchiveTarget& archive,
                                             std::size_t pieceBytes)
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
    // An archive that cannot be opened leaves the import to reportTable alone and says why.
    ArchiveRecorder recorder(archive);
    const bool archiving =
        archive.kind != ArchiveTarget::None && recorder.open(progress, &result.archiveError);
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
    const auto insert = [&](const RawRegistration& registration) {
        if (progress.Cancelled()) {
            cancelled = true;
            return false;
        }
        if (!writer.insert(registration)) {
            return false;
        }
        recorder.record(registration);
        return true;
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
        recorder.beginDocument();
        qint64 stored = 0;
        const bool walked = readDocument(document, worker, progress, insert, &stored);
        if (writer.failedAlready() || cancelled || progress.Cancelled()) {
            cancelled = !writer.failedAlready();
            break;
        }
        if (!walked) {
            result.skipped.append({name, document.faultText()});
            recorder.dropDocument();
            if (!writer.dropDocument(progress)) {
                break;
            }
            continue;
        }
        if (!writer.keepDocument()) {
            break;
        }
        recorder.keepDocument();
        result.stored += stored;
    }
    document.close();
    // The archive commits beside reportTable; an import stopped or failed keeps nothing there.
    recorder.end(!cancelled && !writer.failedAlready());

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
    if (archiving && recorder.wait()) {
        result.archived = result.ok() ? recorder.added() : 0;
    } else if (archiving && !result.cancelled && result.ok()) {
        result.archiveError = recorder.error();
    }
    if (!names.isEmpty()) {
        progress.EndProgress();
    }
    return result;
}
