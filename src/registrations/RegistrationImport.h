#pragma once

#include "registrations/RegistrationDocument.h"
#include "storage/Outcome.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

class Connection;
class Progress;
class RegistrationSink;

struct SkippedDocument {
    QString fileName;
    QString reason; // in the user's words
};

// error: the main sink's fault, after which no sink keeps anything. cancelled: stopped by the
// user (Progress::Cancelled); no sink keeps anything either.
struct RegistrationImportResult : Outcome {
    qint64 stored = 0; // registrations the main sink kept
    int documents = 0; // registration documents found in the data folder
    QList<SkippedDocument> skipped;
};

// The registration documents of the data folder: files whose names begin with "reg" in any
// letter case, ordered by name with runs of digits compared as numbers.
QStringList RegistrationDocuments(const QString& dataFolder);

// Reads every registration document of the folder, in document order: the elements of every
// array that is the value of a member of the document's top-level object, of which the valid
// registrations go to the sinks. A document that cannot be read or is no JSON object is
// passed over with its reason and leaves nothing in any sink; the others are still imported.
// The main sink's fault ends the import and every sink abandons it; a companion's fault
// leaves that companion out (its error() says why) and the import goes on. Sinks are opened
// even without a document (so reportTable is emptied). `pieceBytes` is how much of an array
// is parsed at a time; only tests change it, to cross piece boundaries with small documents.
RegistrationImportResult
ImportRegistrations(const QString& dataFolder, Progress& progress, RegistrationSink& main,
                    const std::vector<RegistrationSink*>& companions = {},
                    std::size_t pieceBytes = RegistrationDocument::kDefaultPieceBytes);

// The same into reportTable alone.
RegistrationImportResult
ImportRegistrations(Connection& connection, const QString& dataFolder, Progress& progress,
                    std::size_t pieceBytes = RegistrationDocument::kDefaultPieceBytes);
