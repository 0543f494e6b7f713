#include "PausePoint.h"

#include <QByteArray>
#include <QList>

#include <csignal>
#include <cstdio>
#include <cstdlib>

void PausePoint::at(const char *step)
{
    static const QList<QByteArray> steps = [] {
        const char *named = std::getenv("ORVANE_BRIDGE_PAUSE_AT");
        return named ? QByteArray(named).split(',') : QList<QByteArray>();
    }();
    if (steps.isEmpty() || !steps.contains(QByteArray(step)))
        return;
    std::fprintf(stderr, "orvane-bridge: paused at %s\n", step);
    std::fflush(stderr);
    // Sent to this thread, which then stops before it goes on: a stop sent to the process is taken by
    // whichever thread the system picks, and this one would run on past the step until that happens.
    ::raise(SIGSTOP);
}
