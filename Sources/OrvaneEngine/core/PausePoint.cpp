#include "PausePoint.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

QList<QByteArray> stepsIn(const char *variable)
{
    const char *named = std::getenv(variable);
    return named ? QByteArray(named).split(',') : QList<QByteArray>();
}

} // namespace

void PausePoint::at(const char *step)
{
    static const QList<QByteArray> paused = stepsIn("ORVANE_BRIDGE_PAUSE_AT");
    static const QList<QByteArray> held = stepsIn("ORVANE_BRIDGE_HOLD_AT");
    if (paused.isEmpty() && held.isEmpty())
        return;
    if (paused.contains(QByteArray(step))) {
        std::fprintf(stderr, "orvane-bridge: paused at %s\n", step);
        std::fflush(stderr);
        // Sent to this thread, which then stops before it goes on: a stop sent to the process is taken by
        // whichever thread the system picks, and this one would run on past the step until that happens.
        ::raise(SIGSTOP);
    }
    if (held.contains(QByteArray(step))) {
        std::fprintf(stderr, "orvane-bridge: held at %s\n", step);
        std::fflush(stderr);
        const QByteArray pipe = QByteArray(std::getenv("ORVANE_BRIDGE_HOLD_DIR")) + '/' + step;
        // Two threads held at one pipe both wake when a byte comes: the one that finds none (the writer
        // gone) waits again for a byte of its own.
        for (bool released = false; !released;) {
            const int fd = ::open(pipe.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 && errno == EINTR)
                continue;
            if (fd < 0)
                return;
            char byte = 0;
            ssize_t got = 0;
            while ((got = ::read(fd, &byte, 1)) < 0 && errno == EINTR) { }
            ::close(fd);
            released = got != 0;
        }
    }
}
