/*
 * Reads one document's registrations. The walk runs with two callbacks: one for each array it
 * finds, and one for its progress through the bytes. For each array, the bar switches to one step
 * per element. readArray keeps the next piece parsing while the piece before it is stored. It
 * records a piece's fault in the document and gives back the pages behind it.
 */
#include "registrations/DocumentReading.h"

#include "registrations/PieceWorker.h"
#include "storage/Progress.h"

#include <QString>

#include <algorithm>
#include <climits>

DocumentReading::DocumentReading(Progress& progress) : m_progress(progress) {}

DocumentReading::~DocumentReading() = default;

void DocumentReading::setMaxTextBytes(std::size_t bytes)
{
    // Kept for a worker not made yet; a worker already made takes the limit after a drain.
    m_maxTextBytes = bytes;
    if (m_worker) {
        m_worker->setMaxTextBytes(bytes);
    }
}

void DocumentReading::drain()
{
    if (m_worker) {
        m_worker->drain();
    }
}

bool DocumentReading::read(RegistrationDocument& document, const Store& store, qint64* stored)
{
    // False while an array's stage is shown, so the next walk report begins the walk's stage of
    // 100 again.
    bool walking = true; // the caller has begun the walk's stage
    const std::size_t size = document.bytes().size();
    return document.walk(
        [&](const RegistrationDocument::Array& array) {
            // The bar counts in int, so an array with more elements than INT_MAX shows at most
            // INT_MAX steps.
            m_progress.BeginProgress(
                static_cast<int>(std::min<std::size_t>(array.elements, INT_MAX)),
                QStringLiteral("Обработка данных..."));
            walking = false;
            if (!m_worker) {
                m_worker = std::make_unique<PieceWorker>();
                m_worker->setMaxTextBytes(m_maxTextBytes);
            }
            return readArray(document, array.pieces, store, stored);
        },
        [&](std::size_t walked) {
            if (!walking) {
                m_progress.BeginProgress(100, QStringLiteral("Подготовка данных..."));
                walking = true;
            }
            // Never 100 %: the walk reports only bytes that it has walked and the document
            // goes on after.
            m_progress.AdvanceProgress(static_cast<int>(walked * 100 / size));
        });
}

// Stores the registrations of one array piece by piece, the next piece parsed meanwhile.
bool DocumentReading::readArray(RegistrationDocument& document,
                                const std::vector<RegistrationDocument::Piece>& pieces,
                                const Store& store, qint64* stored)
{
    const auto bytesOf = [&document](const RegistrationDocument::Piece& piece) {
        return document.bytes().substr(piece.offset, piece.size);
    };
    if (pieces.empty()) {
        return true;
    }
    // Piece n + 1 is started right after piece n is waited for, so its parse overlaps the store of
    // piece n.
    m_worker->start(bytesOf(pieces.front()), pieces.front().elements);
    std::size_t releasedTo = pieces.front().offset;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const RegistrationDocument::Piece& piece = pieces[index];
        const ParsedPiece& parsed = m_worker->wait();
        if (!parsed.valid) {
            if (parsed.tooLong) {
                // The parser's offset is within the piece; adding the piece's offset makes it an
                // offset in the document.
                document.setTooLong(piece.offset + parsed.faultOffset, m_maxTextBytes);
            } else {
                document.setInvalid(piece.offset + parsed.faultOffset);
            }
            // The next piece is started only after this check, so nothing is left parsing here.
            return false;
        }
        if (index + 1 < pieces.size()) {
            m_worker->start(bytesOf(pieces[index + 1]), pieces[index + 1].elements);
        }
        if (!store(parsed.registrations)) {
            // The next piece may still be parsing over the document's bytes, and it must end
            // before they can go.
            m_worker->drain();
            return false;
        }
        *stored += static_cast<qint64>(parsed.registrations.size());
        // A step for every element, stored or not, once it is dealt with.
        for (std::size_t element = 0; element < parsed.elements; ++element) {
            m_progress.StepProgress();
        }
        const std::size_t end = piece.offset + piece.size;
        // Pages are given back once kReleaseBytes of pieces are stored, and always after the last
        // piece.
        if (end - releasedTo >= RegistrationDocument::kReleaseBytes || index + 1 == pieces.size()) {
            document.release(releasedTo, end);
            releasedTo = end;
        }
    }
    return true;
}
