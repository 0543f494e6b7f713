/*
 * Runs a single-shot deadline on a replaceable clock. start() records the deadline and arms a
 * precise QTimer for at most recheck. Each check() reads the clock again and either emits
 * timeout() or rearms for the time that is left, again at most recheck.
 */
#include "ContinuousTimer.h"

#include <time.h>

#include <algorithm>

ContinuousTimer::ContinuousTimer(Clock now, QObject *parent)
    : QObject(parent)
    , m_now(std::move(now))
{
    m_tick.setSingleShot(true);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &ContinuousTimer::check);
}

std::chrono::nanoseconds ContinuousTimer::bootTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void ContinuousTimer::start(std::chrono::nanoseconds length)
{
    m_deadline = m_now() + length;
    // A length of 2500 ms arms 1000 ms, and a negative length arms 0. Rounding up keeps a wait
    // under one millisecond from becoming a busy zero-length timer.
    m_tick.start(std::chrono::ceil<std::chrono::milliseconds>(
        std::clamp(length, std::chrono::nanoseconds(0), std::chrono::nanoseconds(recheck))));
}

void ContinuousTimer::stop()
{
    m_tick.stop();
}

void ContinuousTimer::check()
{
    // An expired deadline emits once and does not rearm, which is why timeout() comes once per
    // start().
    const std::chrono::nanoseconds left = m_deadline - m_now();
    if (left <= std::chrono::nanoseconds(0)) {
        emit timeout();
        return;
    }
    m_tick.start(
        std::chrono::ceil<std::chrono::milliseconds>(std::min(left, std::chrono::nanoseconds(recheck))));
}
