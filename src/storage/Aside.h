#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>

// The threads that work aside runs on: kept for the next work (a thread's start costs more than
// a short work, such as a piece of a document), and more of them than work ever waits at once.
inline QThreadPool& AsideThreads()
{
    static QThreadPool* const threads = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(16);
        return pool;
    }();
    return *threads;
}

// Work that leaves the calling thread: a future and its watcher. The work starts at
// construction on a thread of AsideThreads(); wait() or result() waits for it. A thread that
// runs an event loop (the window's, or that of a program without a window) keeps answering
// while it waits: a nested event loop that the watcher ends the moment the work does.
// Elsewhere (a fuzzer, a benchmark without an application object) it simply waits. This is the
// program's one way of keeping the window answering through a long call that cannot be cut
// into steps (a commit, a workbook's compression, a server's answer): start one, or start one
// early and wait for it late to overlap two pieces of work.
template <typename Result> class Aside {
public:
    template <typename Work>
    explicit Aside(Work work) : m_future(QtConcurrent::run(&AsideThreads(), std::move(work)))
    {
    }
    // Waits: the work never outlives what it uses.
    ~Aside() { wait(); }
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

    // `meanwhile`, when given, is called every `every` until the work is done (a bar that
    // follows the work's own measure of itself).
    void wait(const std::function<void()>& meanwhile = {},
              std::chrono::milliseconds every = std::chrono::milliseconds(50))
    {
        // Most short work (a piece of a document) is done within a few turns of the processor:
        // no event loop is worth its setting up for that.
        for (int turn = 0; turn < kQuickTurns && !m_future.isFinished(); ++turn) {
            QThread::yieldCurrentThread();
        }
        if (m_future.isFinished()) {
            return;
        }
        if (QCoreApplication::instance() != nullptr &&
            QAbstractEventDispatcher::instance(QThread::currentThread()) != nullptr) {
            QEventLoop loop;
            QFutureWatcher<Result> watcher;
            QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
            QTimer ticks;
            if (meanwhile) {
                QObject::connect(&ticks, &QTimer::timeout, &loop, meanwhile);
                ticks.start(every);
            }
            watcher.setFuture(m_future);
            // Checked after watching: work that ends in between still ends the loop.
            if (!m_future.isFinished()) {
                loop.exec();
            }
        } else {
            while (meanwhile && !m_future.isFinished()) {
                QThread::msleep(static_cast<unsigned long>(every.count()));
                if (!m_future.isFinished()) {
                    meanwhile();
                }
            }
        }
        m_future.waitForFinished();
    }

    // The work's value, waited for.
    template <typename Value = Result>
    requires(!std::is_void_v<Value>) Value result()
    {
        wait();
        return m_future.result();
    }

private:
    static constexpr int kQuickTurns = 64;

    QFuture<Result> m_future;
};

// One call away from this thread, waited for as Aside waits.
template <typename Work> std::invoke_result_t<Work> RunAside(Work work)
{
    using Result = std::invoke_result_t<Work>;
    Aside<Result> task(std::move(work));
    if constexpr (std::is_void_v<Result>) {
        task.wait();
    } else {
        return task.result();
    }
}
