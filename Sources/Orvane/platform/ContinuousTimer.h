#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// A single-shot timer whose length is measured on a clock that goes on while the machine sleeps
// (CLOCK_BOOTTIME), where a QTimer counts only the time the machine was awake. Event-loop timers cannot
// wait on that clock, so the timer wakes at most every `recheck` to read it again: a sleep that has
// used up the length is noticed within that much of waking. The clock can be replaced (tests drive their
// own). Lives on the thread that owns it; timeout() is emitted from its event loop, once per start().
class ContinuousTimer : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    static constexpr std::chrono::milliseconds recheck {1000};

    explicit ContinuousTimer(Clock now = bootTime, QObject *parent = nullptr);

    // Time since boot, counting time asleep.
    static std::chrono::nanoseconds bootTime();

    // (Re)starts the timer: timeout() once `length` has passed on the clock from now. A length of 0
    // fires from the event loop as soon as it runs.
    void start(std::chrono::nanoseconds length);
    void stop();
    bool isActive() const { return m_tick.isActive(); }

signals:
    void timeout();

private:
    void check();

    Clock m_now;
    std::chrono::nanoseconds m_deadline {0};
    QTimer m_tick;
};
