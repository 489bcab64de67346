#pragma once

#include "registrations/RawRegistration.h"
#include "registrations/RegistrationDocument.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <span>
#include <vector>

class PieceWorker;
class Progress;

// Reads the registrations of one document after another, for the import and for the reader
// of documents in memory: the walk, the parse of its arrays' pieces aside (the next piece is
// parsed while the one before is stored), and the bar's stages. The bar shows the walk's
// share of the document until an array is found, then a step for each of its elements; a
// long walk after an array shows its share again.
class DocumentReading {
public:
    explicit DocumentReading(Progress& progress);
    ~DocumentReading();
    DocumentReading(const DocumentReading&) = delete;
    DocumentReading& operator=(const DocumentReading&) = delete;

    // The registrations to keep of one parsed piece, in document order; their texts are valid
    // during the call. False stops the reading.
    using Store = std::function<bool(std::span<const RawRegistration> registrations)>;

    // Walks the document and stores the registrations of its arrays; `stored` counts them.
    // False when the document is not to be imported: its fault (the document says which), or
    // `store` said false.
    bool read(RegistrationDocument& document, const Store& store, qint64* stored);

    // A registration with a text longer than this makes its document not to be imported
    // (RegistrationDocument::Fault::TooLong).
    void setMaxTextBytes(std::size_t bytes);

    // A document given up halfway may leave a piece being parsed: it must not outlive the
    // bytes it reads.
    void drain();

private:
    bool readArray(RegistrationDocument& document,
                   const std::vector<RegistrationDocument::Piece>& pieces, const Store& store,
                   qint64* stored);

    Progress& m_progress;
    std::unique_ptr<PieceWorker> m_worker; // started with the first array
    std::size_t m_maxTextBytes = RawRegistration::kMaxTextBytes;
};
