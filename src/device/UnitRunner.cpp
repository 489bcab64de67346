#include "device/UnitRunner.h"

#include "device/DeviceClient.h"
#include "storage/Progress.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace {
int maxInFlight = UnitRunner::kMaxInFlight;
} // namespace

void UnitRunner::setMaxInFlight(int works)
{
    maxInFlight = works < 1 ? 1 : works;
}

UnitRunner::UnitRunner(DeviceClient& client, Progress& progress)
    : m_client(client), m_progress(progress)
{
}

void UnitRunner::stop()
{
    m_stopped = true;
    m_client.abortAll();
}

bool UnitRunner::run(const std::vector<Work>& works,
                     const std::function<void(int, int)>& onFinished)
{
    const int total = static_cast<int>(works.size());
    const int bound = maxInFlight != kMaxInFlight ? maxInFlight : m_bound;
    int next = 0;
    int running = 0;
    int done = 0;
    QEventLoop loop;
    bool looping = false;

    std::function<void()> startMore;
    const auto finishedOne = [&] {
        --running;
        ++done;
        if (onFinished) {
            onFinished(done, total);
        }
        startMore();
        if (running == 0 && looping) {
            loop.quit();
        }
    };
    startMore = [&] {
        while (!m_stopped && running < bound && next < total) {
            ++running;
            // Each work ends once, however often its last request reports.
            auto ended = std::make_shared<bool>(false);
            works[next++]([&, ended] {
                if (!*ended) {
                    *ended = true;
                    finishedOne();
                }
            });
        }
    };

    // The stop button is a flag; it is looked at often enough that nothing seems to hang.
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!m_stopped && m_progress.Cancelled()) {
            stop();
        } else if (m_stopped) {
            m_client.abortAll(); // a request a work sent after the stop
        }
    });

    startMore();
    if (running > 0) {
        watch.start();
        looping = true;
        // A nested loop: the command that runs the units returns only when they are done, as
        // the handlers that send requests block while the window keeps answering. The replies
        // and the stop button are this loop's events.
        loop.exec();
        looping = false;
    }
    return !m_stopped;
}
