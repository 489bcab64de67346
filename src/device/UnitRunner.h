#pragma once

#include <functional>
#include <vector>

class DeviceClient;
class Progress;

// Runs one piece of work per scales unit side by side, on the calling thread's event loop:
// at most kMaxInFlight at once, started in the order given. Each work sends its unit's
// requests in their own order through the shared client and says when it is done. run()
// returns when every work has ended; the window keeps answering meanwhile. When the user
// stops the job (Progress::Cancelled) or a work calls stop(), no further work starts and the
// requests in flight end as cancelled: their units are to keep their state.
class UnitRunner {
public:
    static constexpr int kMaxInFlight = 32;
    // Status requests are tiny: a refresh may have this many units in flight, so units that
    // hang cost one time-out together. Kept well below the usual limit of 1024 open files.
    static constexpr int kMaxStatusInFlight = 256;

    // The bound on the works in flight of every runner, kMaxInFlight unless changed; once
    // changed it overrides a runner's own bound. 1 gives the one-after-another order, which
    // the benchmark measures against.
    static void setMaxInFlight(int works);

    using Finished = std::function<void()>;
    // Starts a unit's requests; calls its `Finished` exactly once, when the unit is done
    // (also after a cancelled reply).
    using Work = std::function<void(const Finished&)>;

    UnitRunner(DeviceClient& client, Progress& progress);

    // This runner's own bound on the works in flight, instead of kMaxInFlight.
    void setBound(int works) { m_bound = works < 1 ? 1 : works; }

    // `onFinished(done, total)` follows each ended work. False when the run was stopped.
    bool run(const std::vector<Work>& works,
             const std::function<void(int done, int total)>& onFinished = {});

    // Ends the run early: nothing more starts, what is in flight is aborted.
    void stop();
    bool stopped() const { return m_stopped; }

private:
    DeviceClient& m_client;
    Progress& m_progress;
    int m_bound = kMaxInFlight;
    bool m_stopped = false;
};
