#include "PlayerPictures.h"
#include "ChildProcesses.h"
#include "Orvane/app/PlayerInbox.h"
#include "Orvane/player/model/PlayerClip.h"
#include "Orvane/player/model/PlayerViewModel.h"
#include "Orvane/player/view/PlayerView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMainWindow>
#include <QPixmap>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

#include <csignal>

namespace {

// Runs the event loop until `ready` holds; throws when it does not within `ms`.
void waitFor(const std::function<bool()> &ready, const QString &what, int ms = 60000)
{
    const QDeadlineTimer deadline(ms);
    while (!ready()) {
        if (deadline.hasExpired())
            throw std::runtime_error(QStringLiteral("The player did not %1.").arg(what).toStdString());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Lets the window settle (layout, the frame on screen painted) and saves it.
QString snap(QMainWindow &window, const QString &folder, const QString &name)
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QString path = QDir(folder).filePath(name);
    if (!window.grab().save(path, "PNG"))
        throw std::runtime_error(QStringLiteral("Could not write %1.").arg(path).toStdString());
    return path;
}

void open(PlayerClip &clip, const QString &path)
{
    bool opened = false;
    [](PlayerClip &clip, QUrl url, bool &opened) -> QCoro::Task<> {
        co_await clip.open(url);
        opened = true;
    }(clip, QUrl::fromLocalFile(path), opened);
    waitFor([&] { return opened && !clip.loading(); }, QStringLiteral("open %1").arg(path));
    if (!clip.info())
        throw std::runtime_error(
            QStringLiteral("Could not open %1: %2").arg(path, clip.status()).toStdString());
}

} // namespace

namespace PlayerPictures {

QStringList save(const QString &folder, const QString &media, Engine::Locator locate)
{
    QDir().mkpath(folder);
    // Children already running belong to others (a batch window's engine): only the player's is killed.
    const QList<pid_t> others = childProcesses();
    PlayerInbox inbox;
    QMainWindow window;
    auto *view = locate ? new PlayerView(inbox, std::make_unique<PlayerClip>(std::move(locate)))
                        : new PlayerView(inbox);
    window.setCentralWidget(view);
    window.resize(1000, 700);
    window.show();
    PlayerClip &clip = view->model().clip();
    QStringList written;

    // A keyed clip with sound, stepped to a frame and paused there.
    open(clip, QDir(media).filePath(QStringLiteral("BUG_ANIM.mov")));
    clip.show(17);
    waitFor([&] { return clip.index() == 17; }, QStringLiteral("step to frame 18"));
    written << snap(window, folder, QStringLiteral("player-keyed-paused.png"));

    // The same clip playing from the first frame.
    clip.recue();
    waitFor([&] { return clip.index() == 0; }, QStringLiteral("recue"));
    clip.play();
    waitFor([&] { return clip.index() >= 8; }, QStringLiteral("play"), 10000);
    written << snap(window, folder, QStringLiteral("player-playing.png"));
    clip.pause();

    // A picture without key or sound.
    open(clip, QDir(media).filePath(QStringLiteral("STING0001.tga")));
    written << snap(window, folder, QStringLiteral("player-plain.png"));

    // A DV clip stored 720 × 576 whose pixels are shown 16:9 wide: its disc stands round.
    open(clip, QDir(media).filePath(QStringLiteral("SHAPE_DV_169.dv")));
    written << snap(window, folder, QStringLiteral("player-pixel-shape.png"));
    open(clip, QDir(media).filePath(QStringLiteral("STING0001.tga")));

    // The picture without key or sound the moment its engine is killed outright, as a crash would end it;
    // then it must come back at the frame that was on screen.
    const qint64 frame = std::min<qint64>(3, clip.frames() - 1);
    clip.show(frame);
    waitFor([&] { return clip.index() == frame; }, QStringLiteral("step to frame %1").arg(frame + 1));
    const QString died = QStringLiteral("The engine stopped unexpectedly.");
    for (const pid_t pid : childProcesses())
        if (!others.contains(pid))
            ::kill(pid, SIGKILL);
    waitFor([&] { return clip.status().startsWith(died); }, QStringLiteral("say that its engine stopped"));
    written << snap(window, folder, QStringLiteral("player-engine-died.png"));
    waitFor([&] { return clip.info() && !clip.loading() && clip.index() == frame; },
            QStringLiteral("open the clip again after its engine stopped"));
    return written;
}

} // namespace PlayerPictures
