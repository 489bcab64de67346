#pragma once

#include "registrations/RawRegistration.h"
#include "storage/Aside.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the import hands to the archive's thread: registrations copied out of the parsed
// pieces (whose texts do not outlive the import's call), and the marks of its documents.
struct RecordBatch {
    enum Mark : std::uint8_t { Row, BeginDocument, KeepDocument, DropDocument };
    enum End : std::uint8_t { Open, Commit, Rollback };

    struct Entry {
        Mark mark = Row;
        qint32 numbers[RawRegistration::NumberFields] = {};
        // Where each text ends in `texts`; it begins where the one before it ends.
        std::size_t textEnds[RawRegistration::AllFields - RawRegistration::NumberFields] = {};
    };

    std::vector<Entry> entries;
    std::string texts;
    End end = Open; // the archive's transaction ends after this batch

    // Full enough to hand over: small enough that the two threads overlap, large enough that
    // the hand-over costs nothing per row; a few huge texts hand it over early.
    bool full() const { return entries.size() >= 2048 || texts.size() >= (1u << 20); }

    void add(const RawRegistration& registration)
    {
        Entry& entry = entries.emplace_back();
        std::copy(std::begin(registration.numbers), std::end(registration.numbers), entry.numbers);
        for (std::size_t text = 0; text < std::size(entry.textEnds); ++text) {
            texts.append(registration.texts[text]);
            entry.textEnds[text] = texts.size();
        }
    }

    void addMark(Mark mark)
    {
        Entry& entry = entries.emplace_back();
        entry.mark = mark;
        std::fill(std::begin(entry.textEnds), std::end(entry.textEnds), texts.size());
    }

    // The registration of a Row entry; its texts live as long as the batch.
    RawRegistration registration(std::size_t index) const
    {
        const Entry& entry = entries[index];
        RawRegistration registration;
        std::copy(std::begin(entry.numbers), std::end(entry.numbers), registration.numbers);
        std::size_t begin =
            index == 0 ? 0 : entries[index - 1].textEnds[std::size(entry.textEnds) - 1];
        for (std::size_t text = 0; text < std::size(entry.textEnds); ++text) {
            registration.texts[text] =
                std::string_view(texts).substr(begin, entry.textEnds[text] - begin);
            begin = entry.textEnds[text];
        }
        return registration;
    }
};

// Batches from the import's thread to the archive's, at most a few waiting: the import waits
// when the archive falls behind rather than holding a million rows twice.
class RecordQueue {
public:
    // Waits for room aside (Aside) when there is none: a slow disk must not freeze the window.
    void push(std::unique_ptr<RecordBatch> batch)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_batches.size() < kMostWaiting) {
                m_batches.push_back(std::move(batch));
                m_ready.notify_one();
                return;
            }
        }
        RunAside([this, &batch] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_room.wait(lock, [this] { return m_batches.size() < kMostWaiting; });
            m_batches.push_back(std::move(batch));
            m_ready.notify_one();
        });
    }

    std::unique_ptr<RecordBatch> pop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_batches.empty(); });
        std::unique_ptr<RecordBatch> batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_room.notify_one();
        return batch;
    }

private:
    static constexpr std::size_t kMostWaiting = 16;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::unique_ptr<RecordBatch>> m_batches;
};
