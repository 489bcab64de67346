#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

// Runs one long call on a thread of its own and calls `meanwhile` every 20 ms until it has
// ended, so that the window keeps answering (and a bar can follow the call's progress). For
// work that is one call and cannot be cut into steps: a commit, a workbook's compression.
template <typename Result>
Result RunAside(std::function<Result()> work, const std::function<void()>& meanwhile)
{
    std::packaged_task<Result()> task(std::move(work));
    std::future<Result> result = task.get_future();
    std::thread worker(std::move(task));
    while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        meanwhile();
    }
    worker.join();
    return result.get();
}
