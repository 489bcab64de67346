#pragma once

#include "registrations/DocumentReading.h"
#include "registrations/RegistrationDocument.h"
#include "storage/Progress.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <string_view>

struct RawRegistration;

// Reads registration documents that are in memory as the import reads each file: the same
// walk, parsing and checks, but no sink and no progress display (for tests and fuzzing).
// Keeps its parsing from one document to the next.
class RegistrationReader {
public:
    explicit RegistrationReader(std::size_t pieceBytes = RegistrationDocument::kDefaultPieceBytes);

    // Calls `onRegistration` for every registration the import would store, in document
    // order; its texts are valid only during the call. Returns the reason the import would
    // pass the document over, empty when it would import it; registrations passed before a
    // fault is found are those the import would roll back.
    QString read(std::string_view bytes,
                 const std::function<void(const RawRegistration&)>& onRegistration);

private:
    std::size_t m_pieceBytes;
    NoProgress m_progress;
    DocumentReading m_reading;
};
