#include "convert/PartialOutput.h"
#include "core/Diagnostics.h"
#include "core/Dispatcher.h"
#include "core/EngineInfo.h"
#include "core/LineWriter.h"
#include "core/TempFolder.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {
Dispatcher *dispatcher = nullptr;
std::atomic<bool> leaving {false};

// How long the way out may take: the application kills the engine 2 s after asking it to stop.
constexpr auto gracePeriod = std::chrono::milliseconds(1500);
// What is kept of it for the steps after the waiting: removing what an unfinished conversion left and
// the temporary folder, and the end of the process itself, which frees every picture the conversion
// still holds. With 8K pictures in flight on a busy machine (load average 25 on 8 CPUs) these steps
// took 0.1 to 0.3 s, now and then more.
constexpr auto exitReserve = std::chrono::milliseconds(500);

// The one way out: stop a running conversion (it removes its partial output), answer every request
// already read when the input simply ended, remove what an unfinished conversion left, remove the
// temporary folder with the frame buffers and sound files, and end the process without waiting any
// longer for pool threads that may still be in a slow scan. Nothing here waits past the grace period
// less the reserve for the end, also not for a reader that stopped reading: from then on, a line that
// would wait for room is given up. The process ends only after the dispatcher has answered every request read
// and closed the output, so no reply can be lost to the exit. Safe to call from any thread; only the first
// call acts, and a later one (a signal during the end of input) gives up writing at once.
[[noreturn]] void leave(bool endOfInput = false)
{
    if (leaving.exchange(true)) {
        LineWriter::close();
        for (;;)
            ::pause();
    }
    const auto deadline = std::chrono::steady_clock::now() + gracePeriod - exitReserve;
    LineWriter::giveUpWaitingAt(deadline);
    if (!endOfInput)
        LineWriter::close();
    if (dispatcher) {
        dispatcher->stopConversion(deadline);
        if (endOfInput)
            dispatcher->answerPending(deadline);
    }
    LineWriter::close();
    PartialOutput::removeUnfinished();
    TempFolder::removeAll();
    std::fflush(stderr);
    ::_exit(0);
}

void brokenPipe()
{
    std::thread([] { leave(); }).detach();
}

int usage()
{
    std::fputs(
        "usage: orvane-bridge --engine <engine folder>\n"
        "The engine speaks its line protocol on standard input and output; the application starts it.\n",
        stderr);
    return 2;
}
} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    EngineInfo::findExecutable(argc > 0 ? argv[0] : nullptr);

    QString engineFolder;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--engine" && i + 1 < argc)
            engineFolder = QFile::decodeName(argv[++i]);
        else if (arg.startsWith("--engine="))
            engineFolder = QFile::decodeName(arg.mid(9));
    }
    if (engineFolder.isEmpty()) {
        std::fputs("orvane-bridge: missing \"--engine <engine folder>\".\n", stderr);
        return usage();
    }
    EngineInfo::setEngineFolder(engineFolder);
    Diagnostics::captureFfmpegLog();

    // SIGTERM, SIGINT and SIGHUP are taken by one thread with sigwait; every other thread inherits the
    // blocked mask, so no signal interrupts a worker in the middle of a write.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([stopSignals] {
        int signal = 0;
        while (sigwait(&stopSignals, &signal) != 0) { }
        Diagnostics::trace(QStringLiteral("signal %1, leaving").arg(signal));
        leave();
    }).detach();

    static Dispatcher instance;
    dispatcher = &instance;
    LineWriter::setBrokenPipeHandler(&brokenPipe);
    Diagnostics::trace(QStringLiteral("started, engine folder %1").arg(engineFolder));
    // Before the first request is read, so no reply goes out before what killed engines left is gone.
    TempFolder::sweepDeadEngines();

    // The reader: cut standard input into lines and hand each to the dispatcher. Lines may be of any
    // length; a last piece without a line feed still counts as a line at the end of input.
    QByteArray pending;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // What was pending holds no line feed: look only at the new bytes, so a long line costs one pass.
        const qsizetype searched = pending.size();
        pending.append(buffer, n);
        qsizetype start = 0;
        for (qsizetype end = pending.indexOf('\n', searched); end >= 0; end = pending.indexOf('\n', start)) {
            instance.handleLine(pending.mid(start, end - start));
            start = end + 1;
        }
        pending.remove(0, start);
    }
    if (!pending.isEmpty())
        instance.handleLine(pending);
    Diagnostics::trace(QStringLiteral("end of input, leaving"));
    leave(true);
}
