/*
 * Emits tick() at a steady rate given in hertz, using one single-shot QTimer that is rearmed after
 * each tick. Each due time is counted from the start rather than from the previous tick, so
 * rounding errors in single intervals do not add up. A rate that is not finite or not positive
 * falls back to 60.
 */
#include "DisplayClock.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

constexpr double fallbackRate = 60.0;

double usableRate(double hz)
{
    return std::isfinite(hz) && hz > 0 ? hz : fallbackRate;
}

} // namespace

DisplayClock::DisplayClock(double hz, QObject *parent)
    : QObject(parent)
    , m_rate(usableRate(hz))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DisplayClock::fire);
}

bool DisplayClock::hasMainScreen()
{
    // This needs a QGuiApplication instance, not only a core application, because only a GUI
    // application has screens to ask.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::primaryScreen();
}

double DisplayClock::mainScreenRate()
{
    if (!hasMainScreen())
        return fallbackRate;
    return usableRate(QGuiApplication::primaryScreen()->refreshRate());
}

void DisplayClock::start()
{
    if (m_running)
        return;
    m_running = true;
    m_ticks = 0;
    m_since.start();
    scheduleNext();
}

void DisplayClock::stop()
{
    m_running = false;
    m_timer.stop();
}

void DisplayClock::scheduleNext()
{
    // At 60 Hz with two ticks done, the next tick is due at round(3 × 1000 / 60) = 50 ms after
    // m_since started.
    const qint64 due = qint64(std::llround(double(m_ticks + 1) * 1000.0 / m_rate));
    const qint64 now = m_since.elapsed();
    // Behind by more than a tick (a busy main thread): start counting again from now rather than firing
    // a burst of ticks to catch up.
    if (now > due + qint64(1000.0 / m_rate)) {
        m_ticks = 0;
        m_since.start();
        m_timer.start(int(std::llround(1000.0 / m_rate)));
        return;
    }
    // A due time already passed by less than a tick arms 0 ms, so that tick fires as soon as the
    // event loop runs.
    m_timer.start(int(std::max<qint64>(0, due - now)));
}

void DisplayClock::fire()
{
    if (!m_running)
        return;
    ++m_ticks;
    // The next tick is scheduled before emitting, so a handler that calls stop() cancels the timer
    // that was just armed.
    scheduleNext();
    emit tick();
}
