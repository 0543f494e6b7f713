#pragma once

#include "TestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace EventWait {

// Runs the event loop until `done` holds and gives whether it does. Events are handled the moment they
// arrive, with no pause between rounds, so a wait for many replies lasts as long as the replies take.
// It gives up only after `stallMs` without progress: with `progress`, progress is a value above the
// highest seen so far, so a slow but steady run on a busy machine is waited for to its end while one that
// keeps starting over is not; without it, the whole wait may last `stallMs`.
inline bool until(const std::function<bool()> &done,
                  int stallMs = TestWait::hangMs,
                  const std::function<qint64()> &progress = {})
{
    // Wakes the blocked loop now and then so that the deadline is looked at while nothing happens.
    QTimer wake;
    wake.start(25);
    QDeadlineTimer deadline(stallMs);
    qint64 best = progress ? progress() : 0;
    while (!done()) {
        if (progress) {
            const qint64 now = progress();
            if (now > best) {
                best = now;
                deadline.setRemainingTime(stallMs);
            }
        }
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Objects let go with deleteLater() go now, as they would once control returns to the main loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace EventWait
