#pragma once

#include "archive/ArchiveRecorder.h"

// The collector's one transaction in the archive for a whole cycle: each unit's import goes
// into it as if it were that import's own, and the cycle commits once at its end. A commit
// per unit made the disk's flushes most of a cycle's cost. A stop rolls the cycle back whole;
// an archive fault shows at the end, when it fails the cycle whole.
class CycleRecorder : public RegistrationSink {
public:
    explicit CycleRecorder(const ArchiveTarget& target) : m_recorder(target) {}

    // The first unit's import opens the transaction; the others join it.
    bool open(Progress& progress) override;
    bool beginDocument() override { return m_recorder.beginDocument(); }
    bool rows(std::span<const RawRegistration> registrations) override
    {
        return m_recorder.rows(registrations);
    }
    bool keepDocument() override { return m_recorder.keepDocument(); }
    bool dropDocument() override { return m_recorder.dropDocument(); }
    // A unit's import ends; what it kept waits for the cycle's commit.
    bool commit() override { return true; }
    void abandon() override { m_recorder.abandon(); }
    bool finish() override { return true; }
    QString error() const override { return m_opened ? QString() : m_recorder.error(); }
    std::size_t maxTextBytes() const override { return m_recorder.maxTextBytes(); }

    // Commits what every unit's import kept; false when the archive did not keep it (after a
    // stop too). Then addedByDocument() gives, for each document kept in order, how many of
    // its registrations were new to the archive, and cycleError() the archive's fault.
    bool commitCycle();
    const std::vector<qint64>& addedByDocument() const { return m_recorder.addedByDocument(); }
    QString cycleError() const { return m_recorder.error(); }

private:
    ArchiveRecorder m_recorder;
    bool m_tried = false;
    bool m_opened = false;
};
