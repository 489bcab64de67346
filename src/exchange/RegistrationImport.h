#pragma once

#include "archive/ArchiveRecorder.h"
#include "exchange/RegistrationDocument.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

class Connection;
class PieceWorker;
class Progress;
struct RawRegistration;

// One weighing as a scales unit reports it.
struct TRegistration {
    qint32 RegId = 0;
    qint32 Number = 0;
    QString Date;
    QString ScalesCode;
    QString PackCode;
    QString PackName;
    QString OperatorCode;
    QString OperatorName;
    qint32 WeightGr = 0;
    qint32 MinGr = 0;
    qint32 MaxGr = 0;
    qint32 TareGr = 0;
};

// A registration is kept when it has a weight, its maximum is not below its minimum and its
// time stamp is not the zero date-time. The time stamp is read as a whole number of
// milliseconds since 1970-01-01 00:00:00 UTC (an optional sign and decimal digits within 64
// bits; any other text reads 0), rounded to whole seconds with halves to even and taken in
// local time; only the local 1899-12-30 00:00:00 is the zero date-time.
bool IsValidRegistration(const TRegistration& registration);

struct SkippedDocument {
    QString fileName;
    QString reason; // in the user's words
};

struct RegistrationImportResult {
    qint64 stored = 0; // rows written to reportTable
    int documents = 0; // registration documents found in the data folder
    QList<SkippedDocument> skipped;
    QString error; // the database's text when the whole import failed
    // Stopped by the user (Progress::Cancelled): reportTable is left empty.
    bool cancelled = false;
    // Registrations new to the archive (or waiting there for the server), and why the
    // archive could not take them when it could not: reportTable is filled all the same.
    qint64 archived = 0;
    QString archiveError;
    bool ok() const { return error.isEmpty(); }
};

// The registration documents of the data folder: files whose names begin with "reg" in any
// letter case, ordered by name with runs of digits compared as numbers.
QStringList RegistrationDocuments(const QString& dataFolder);

// Empties reportTable and fills it with the valid registrations of every registration
// document, in document order: the elements of every array that is the value of a member of
// the document's top-level object. A document that cannot be read or is no JSON object is
// passed over with its reason and leaves no row behind; the others are still imported. All
// of it is one transaction: after a database fault reportTable is left empty and the
// result carries the database's text. `pieceBytes` is how much of an array is parsed at a
// time; only tests change it, to cross piece boundaries with small documents.
// With an archive target, the same registrations go to the archive file alongside (passing
// over weighings it holds already): what the import drops or stops, the archive drops too;
// a fault of the archive leaves reportTable filled and says why in `archiveError`.
RegistrationImportResult
ImportRegistrations(Connection& connection, const QString& dataFolder, Progress& progress,
                    const ArchiveTarget& archive,
                    std::size_t pieceBytes = RegistrationDocument::kDefaultPieceBytes);
inline RegistrationImportResult
ImportRegistrations(Connection& connection, const QString& dataFolder, Progress& progress,
                    std::size_t pieceBytes = RegistrationDocument::kDefaultPieceBytes)
{
    return ImportRegistrations(connection, dataFolder, progress, ArchiveTarget(), pieceBytes);
}

// Reads registration documents that are in memory as the import reads each file: the same
// walk, parsing thread and checks, but no database and no progress display (for tests and
// fuzzing). Keeps its parsing thread from one document to the next.
class RegistrationReader {
public:
    explicit RegistrationReader(std::size_t pieceBytes = RegistrationDocument::kDefaultPieceBytes);
    ~RegistrationReader();
    RegistrationReader(const RegistrationReader&) = delete;
    RegistrationReader& operator=(const RegistrationReader&) = delete;

    // Calls `onRegistration` for every registration the import would store, in document
    // order; its texts are valid only during the call. Returns the reason the import would
    // pass the document over, empty when it would import it; registrations passed before a
    // fault is found are those the import would roll back.
    QString read(std::string_view bytes,
                 const std::function<void(const RawRegistration&)>& onRegistration);

private:
    std::size_t m_pieceBytes;
    std::unique_ptr<PieceWorker> m_worker; // started with the first array
};
