#pragma once

#include "WorkerPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// The thread that runs conversions, one at a time, with the cancel flag of the running one.
// start() and cancel() are called from the reader thread; the run itself on the worker.
class ConvertWorker
{
public:
    ConvertWorker();

    // Runs `run` on the worker unless a conversion is already running (then returns false).
    // `run` must call finished() before it writes the run's reply, so that a client that sends the
    // next "convert" right after the reply is not refused.
    bool start(std::function<void(const std::atomic<bool> &cancelled)> run);
    void finished();
    // Sets the running conversion's cancel flag; true when one was running.
    bool cancel();
    // Waits until no conversion runs, at most `limit`; true when idle.
    bool waitIdle(std::chrono::milliseconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_running = false;
    std::atomic<bool> m_cancelled {false};
    WorkerPool m_thread;
};
