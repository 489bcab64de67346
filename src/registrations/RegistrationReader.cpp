/*
 * Runs in-memory bytes through the import's own DocumentReading and hands each registration to a
 * callback instead of a sink. m_reading is built on m_progress, which the header declares before
 * it so that it already exists.
 */
#include "registrations/RegistrationReader.h"

#include "registrations/RawRegistration.h"

RegistrationReader::RegistrationReader(std::size_t pieceBytes)
    : m_pieceBytes(pieceBytes), m_reading(m_progress)
{
}

QString RegistrationReader::read(std::string_view bytes,
                                 const std::function<void(const RawRegistration&)>& onRegistration)
{
    RegistrationDocument document(m_pieceBytes);
    if (!document.openBytes(bytes)) {
        return document.faultText();
    }
    const auto store = [&onRegistration](std::span<const RawRegistration> registrations) {
        for (const RawRegistration& registration : registrations) {
            onRegistration(registration);
        }
        return true;
    };
    qint64 stored = 0;
    m_reading.read(document, store, &stored);
    m_reading.drain();
    // A fault met partway through an array shows here too, not only one found by openBytes.
    return document.faultText();
}
