#pragma once

#include "archive/ArchiveTime.h"
#include "registrations/RegistrationSink.h"

#include <optional>

// A companion of the collector's import: counts the registrations it reads and notes the
// newest time among them that is not later than `limitMs`, following the import's documents
// (a document it drops counts for nothing).
class NewestSink : public RegistrationSink {
public:
    explicit NewestSink(qint64 limitMs) : m_limitMs(limitMs) {}

    bool open(Progress&) override { return true; }
    bool beginDocument() override;
    bool rows(std::span<const RawRegistration> registrations) override;
    bool keepDocument() override;
    bool dropDocument() override;
    bool commit() override { return true; }
    void abandon() override;
    QString error() const override { return QString(); }

    qint64 received() const { return m_received; }
    std::optional<qint64> newest() const { return m_newest; }

private:
    qint64 m_limitMs;
    qint64 m_received = 0;
    std::optional<qint64> m_newest;
    qint64 m_documentReceived = 0;
    std::optional<qint64> m_documentNewest;
};
