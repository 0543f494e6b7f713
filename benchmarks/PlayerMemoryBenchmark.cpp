// The player's memory while it plays a long keyed clip through, and the frames it drops.
//
// Opens the clip in a real PlayerClip with the real engine, its planes shown in three real panels at the
// given panel width, waits for the first cache fill, then plays the clip through once in real time on
// the display clock. A frame is dropped when it never reached the screen. Then it holds the left arrow
// down in the middle of the clip for a while and says how many presses the cache served.
//
// Usage: orvane-player-memory-benchmark <clip> <panel width>
// Runs offscreen; prints "width <w>: peak <MB> MB, dropped <n> of <frames> frames", where peak is the
// high-water resident memory of this process plus that of its engine child (each read from
// /proc/<pid>/status), in MiB. benchmarks/player-memory-benchmark makes the clip and runs both widths.
#include "ChildProcesses.h"
#include "Orvane/player/model/FrameSink.h"
#include "Orvane/player/model/PlayerClip.h"
#include "Orvane/player/view/FramePanel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QThread>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// Runs the event loop until `done` holds; false after `ms`.
bool waitFor(const std::function<bool()> &done, qint64 ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

void runToEnd(QCoro::Task<> task)
{
    auto ended = std::make_shared<bool>(false);
    auto awaiting = [](QCoro::Task<> task, std::shared_ptr<bool> ended) -> QCoro::Task<> {
        co_await task;
        *ended = true;
    }(std::move(task), ended);
    waitFor([&] { return *ended; }, 600000);
}

// VmHWM of a process in kibibytes; 0 when it cannot be read.
qint64 highWaterKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvane-player-memory-benchmark <clip> <panel width>\n");
        return 2;
    }
    const QString clipPath = QString::fromLocal8Bit(argv[1]);
    const qint64 width = QByteArray(argv[2]).toLongLong();

    auto clip = std::make_unique<PlayerClip>();
    clip->setPanelWidth(width);
    // The player window's grid: two panes a row, each as wide as the frames are rendered, so the panels
    // paint the planes at their own size as on the screen they were rendered for.
    QWidget window;
    auto *grid = new QGridLayout(&window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    const Plane planes[] = {Plane::fill, Plane::key, Plane::composite};
    for (int i = 0; i < 3; ++i)
        grid->addWidget(new FramePanel(planes[i], clip->sink(), &window), i / 2, i % 2);
    window.resize(int(width) * 2, int(width) * 9 / 16 * 2);
    window.show();

    QElapsedTimer opening;
    opening.start();
    runToEnd(clip->open(QUrl::fromLocalFile(clipPath)));
    if (!clip->info()) {
        std::fprintf(stderr, "could not open %s: %s\n", argv[1], qPrintable(clip->status()));
        return 1;
    }
    if (!waitFor([&] { return !clip->loading(); }, 600000)) {
        std::fprintf(stderr, "the first cache fill did not end\n");
        return 1;
    }
    const double fillSeconds = double(opening.elapsed()) / 1000.0;
    const qint64 frames = clip->frames();
    // Whether each frame was shown, and whether it was cached when the frame before it was shown: a
    // dropped frame that was ready came too late for the clock (the main thread was held up), one that
    // was not is one the fill did not render in time.
    std::vector<bool> shown(size_t(frames), false);
    std::vector<bool> ready(size_t(frames), false);
    const QMetaObject::Connection watching = QObject::connect(clip.get(), &PlayerClip::indexChanged, [&] {
        const qint64 i = clip->index();
        if (i < 0 || i >= frames)
            return;
        shown[size_t(i)] = true;
        if (i + 1 < frames && clip->cached(i + 1))
            ready[size_t(i) + 1] = true;
    });
    if (clip->index() == 0 && clip->cached(0))
        shown[0] = true;
    std::fprintf(stderr,
                 "width %lld: %lld of %lld frames cached at a time, first fill %.1f s (%.0f frames/s); playing…\n",
                 static_cast<long long>(width),
                 static_cast<long long>(clip->cacheCapacity()),
                 static_cast<long long>(frames),
                 fillSeconds,
                 double(clip->cacheCapacity()) / fillSeconds);
    clip->play();
    const double seconds = double(frames) / clip->effectiveRate();
    if (!waitFor([&] { return !clip->playing(); }, qint64(seconds * 1000) + 60000)) {
        std::fprintf(stderr, "playback did not end\n");
        return 1;
    }
    QObject::disconnect(watching);
    qint64 dropped = 0, late = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        dropped += shown[i] ? 0 : 1;
        late += !shown[i] && ready[i] ? 1 : 0;
    }
    std::fprintf(stderr,
                 "width %lld: of the dropped frames %lld were cached in time and %lld were not\n",
                 static_cast<long long>(width),
                 static_cast<long long>(late),
                 static_cast<long long>(dropped - late));

    // The left arrow held down in the middle of the clip, at a keyboard's repeat rate: each press steps
    // back from the frame on screen when it is handled, as the window's step does. A press whose frame is
    // cached shows it at once; one that is not waits for its decode, and presses that come meanwhile step
    // from the same frame again, so the picture falls behind the presses.
    const qint64 stepFrom = frames / 2;
    runToEnd(clip->show(stepFrom));
    waitFor([] { return false; }, 1000);
    const qint64 presses = std::min<qint64>(250, stepFrom);
    const qint64 pressMs = 1000 / 30;
    qint64 fromCache = 0;
    QElapsedTimer holding;
    holding.start();
    for (qint64 k = 0; k < presses; ++k) {
        const qint64 target = clip->index() - 1;
        clip->show(target);
        if (clip->index() == target)
            ++fromCache;
        waitFor([&] { return holding.elapsed() >= (k + 1) * pressMs; }, 60000);
    }
    waitFor([] { return false; }, 200);
    std::fprintf(stderr,
                 "width %lld: left arrow held from frame %lld, %lld presses at 30 a second: %lld from the "
                 "cache, the picture moved back %lld frames\n",
                 static_cast<long long>(width),
                 static_cast<long long>(stepFrom),
                 static_cast<long long>(presses),
                 static_cast<long long>(fromCache),
                 static_cast<long long>(stepFrom - clip->index()));

    qint64 peakKiB = highWaterKiB(::getpid());
    for (const pid_t child : childProcesses())
        peakKiB += highWaterKiB(child);
    runToEnd(clip->close());
    std::printf("width %lld: peak %lld MB, dropped %lld of %lld frames\n",
                static_cast<long long>(width),
                static_cast<long long>(peakKiB / 1024),
                static_cast<long long>(dropped),
                static_cast<long long>(frames));
    return 0;
}
