/*
 * Runs one conversion at a time on a one-thread WorkerPool. A mutex guards the running flag, a
 * condition variable reports idle, and the run gets the cancel flag by reference.
 */
#include "ConvertWorker.h"

ConvertWorker::ConvertWorker()
    : m_thread(1)
{ }

bool ConvertWorker::start(std::function<void(const std::atomic<bool> &)> run)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_running)
            return false;
        m_running = true;
        // Cleared under the lock before posting, so a new run never starts already cancelled.
        m_cancelled = false;
    }
    m_thread.post([this, run = std::move(run)] { run(m_cancelled); });
    return true;
}

void ConvertWorker::finished()
{
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    m_idle.notify_all();
}

bool ConvertWorker::cancel()
{
    std::lock_guard lock(m_mutex);
    if (m_running)
        m_cancelled = true;
    return m_running;
}

bool ConvertWorker::waitIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this] { return !m_running; });
}
