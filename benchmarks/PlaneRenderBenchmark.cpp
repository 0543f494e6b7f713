// The player's display path, timed.
//
// 1. Rendering: PlaneRenderer turning one 1920×1080 keyed frame into fill, key and composite at the
//    player's default panel width of 520 px, single-threaded, as one cache-fill decode does it.
// 2. Reply to screen: with the real engine on a 1920×1080 keyed clip, the time from the "player_frame"
//    reply arriving to the three planes painted in their panels (rendering on a worker, the frame sink,
//    the panels' paint), and the whole round trip beside it.
//
// Usage: orvane-plane-benchmark [clip]   (default: <build>/testmedia/desk/77.SWS)
// Runs offscreen; prints milliseconds per frame (median, 95th percentile, best).
#include "Orvane/engine/Engine.h"
#include "Orvane/player/model/FrameBuffer.h"
#include "Orvane/player/view/FramePanel.h"
#include "Orvane/player/model/FrameSink.h"
#include "Orvane/player/model/PlaneRenderer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QThread>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Figures
{
    double median, p95, best;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {
        ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(std::ceil(ms.size() * 0.95)) - 1)], ms.front()};
}

void print(const char *what, const Figures &f)
{
    std::printf("%-44s median %6.2f ms   p95 %6.2f ms   best %6.2f ms\n", what, f.median, f.p95, f.best);
}

// A moving picture with a soft, varying key.
QImage keyedFrame(int width, int height)
{
    QImage frame(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar *line = frame.scanLine(y);
        for (int x = 0; x < width; ++x) {
            line[x * 4 + 0] = uchar(x * 255 / width);
            line[x * 4 + 1] = uchar(y * 255 / height);
            line[x * 4 + 2] = uchar((x + y) & 0xff);
            line[x * 4 + 3] = uchar(128 + 127 * std::sin(x / 60.0 + y / 90.0));
        }
    }
    return frame;
}

void benchmarkRendering()
{
    const QImage frame = keyedFrame(1920, 1080);
    const PlaneRenderer renderer;
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        // On a worker, as the player renders.
        const auto render = [&] {
            QElapsedTimer timer;
            timer.start();
            const FrameViews views = renderer.views(frame, true, 520);
            if (!views.composite)
                std::printf("rendering failed\n");
            return double(timer.nsecsElapsed()) / 1e6;
        };
        ms.push_back(QtConcurrent::run(render).result());
    }
    std::printf("Rendering a 1920x1080 keyed frame at 520 px (fill, key, composite):\n");
    print("  per frame", figures(ms));
}

QCoro::Task<> benchmarkReplyToScreen(QString clipPath)
{
    Engine engine;
    FrameSink sink;
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    std::vector<FramePanel *> panels;
    for (const Plane plane : allPlanes) {
        auto *panel = new FramePanel(plane, sink, &window);
        panel->setFixedSize(520, 293);
        row->addWidget(panel);
        panels.push_back(panel);
    }
    window.show();

    const ClipInfo clip = co_await engine.playerOpen(clipPath, 8);
    const std::shared_ptr<FrameBuffer> buffer = FrameBuffer::map(clip);
    if (!buffer) {
        std::printf("could not map the frame buffer of %s\n", qPrintable(clipPath));
        co_return;
    }
    const auto renderer = std::make_shared<const PlaneRenderer>();
    std::vector<double> toScreen, roundTrip;
    const int rounds = 100;
    for (int i = 0; i < rounds; ++i) {
        const qint64 index = i % clip.frames;
        const qint64 slot = i % clip.slotCount;
        QElapsedTimer timer;
        timer.start();
        co_await engine.playerFrame(index, slot);
        const qint64 replied = timer.nsecsElapsed();
        const bool hasKey = clip.hasKey;
        // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
        const auto render
            = [buffer, renderer, slot, hasKey] { return renderer->views(buffer->image(slot), hasKey, 520); };
        const FrameViews views = co_await QtConcurrent::run(render);
        sink.show(views);
        for (FramePanel *panel : panels)
            panel->repaint();
        const qint64 shown = timer.nsecsElapsed();
        toScreen.push_back(double(shown - replied) / 1e6);
        roundTrip.push_back(double(shown) / 1e6);
    }
    co_await engine.playerClose();
    std::printf("Engine on %s (%lldx%lld, %s):\n",
                qPrintable(clipPath),
                clip.width,
                clip.height,
                clip.hasKey ? "keyed" : "no key");
    print("  \"player_frame\" reply to three planes shown", figures(toScreen));
    print("  request to three planes shown", figures(roundTrip));
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Figures taken on a busy machine are slower by about the load over the core count.
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("Load average %s on %d cores\n",
                    load.readAll().split(' ').value(0).constData(),
                    QThread::idealThreadCount());
    benchmarkRendering();

    const QString clip
        = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ORVANE_TESTMEDIA_DIR "/desk/77.SWS");
    if (!QFile::exists(clip)) {
        std::printf("no clip at %s: run scripts/make-testmedia.sh for the reply-to-screen figures\n",
                    qPrintable(clip));
        return 0;
    }
    bool done = false;
    QEventLoop loop;
    // A named closure: the coroutine reads its captures after suspending, so it must outlive the task.
    const auto body = [&]() -> QCoro::Task<> {
        try {
            co_await benchmarkReplyToScreen(clip);
        } catch (const std::exception &error) {
            std::printf("engine failed: %s\n", error.what());
        }
        done = true;
        loop.quit();
    };
    auto run = body();
    if (!done)
        loop.exec();
    return 0;
}
