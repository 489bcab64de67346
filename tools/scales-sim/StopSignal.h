#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Raised once when the simulator shuts down. Requests that were told to hang wait for it, and
// long answers give up when it is raised, so the process can end promptly.
class StopSignal {
public:
    void raise()
    {
        {
            std::lock_guard lock(m_mutex);
            m_raised = true;
        }
        m_changed.notify_all();
    }

    bool raised() const
    {
        std::lock_guard lock(m_mutex);
        return m_raised;
    }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_raised; });
    }

    // Sleeps for `pause` unless the signal comes first; true when it was raised.
    bool waitFor(std::chrono::milliseconds pause)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, pause, [this] { return m_raised; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_raised = false;
};
