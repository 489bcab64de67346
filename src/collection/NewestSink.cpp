/*
 * Keeps a running count and the newest time within the limit, and copies both at each document's
 * start so that dropDocument can put them back.
 */
#include "collection/NewestSink.h"

bool NewestSink::beginDocument()
{
    m_documentReceived = m_received;
    m_documentNewest = m_newest;
    return true;
}

bool NewestSink::rows(std::span<const RawRegistration> registrations)
{
    for (const RawRegistration& registration : registrations) {
        ++m_received;
        const qint64 ms = ArchiveTime::read(registration.text(RawRegistration::Date));
        // A row with no readable time, or later than the limit, is still counted.
        if (ms != ArchiveTime::kNoTime && ms <= m_limitMs && (!m_newest || ms > *m_newest)) {
            m_newest = ms;
        }
    }
    return true;
}

bool NewestSink::keepDocument()
{
    return true;
}

bool NewestSink::dropDocument()
{
    m_received = m_documentReceived;
    m_newest = m_documentNewest;
    return true;
}

void NewestSink::abandon()
{
    m_received = 0;
    m_newest.reset();
}
