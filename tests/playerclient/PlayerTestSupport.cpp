/*
 * Shared test helpers: waits that spin the event loop, capture of stderr, running a coroutine task
 * to its end, and FakePlayerTree. FakePlayerTree builds a temporary directory where the fake
 * engine stands in for the bridge and reads its script there. It reads back the requests and
 * process ids the engine logs. Layers attaches three planes to a FrameSink so tests can see what
 * reaches the screen.
 */
#include "PlayerTestSupport.h"

#include "EventWait.h"
#include "Orvane/engine/Layout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

bool waitUntil(const std::function<bool()> &done, int ms)
{
    return EventWait::until(done, ms);
}

bool waitForFill(const PlayerClip &clip, int stallMs)
{
    // The fill is done when the clip has info and is no longer loading; clip.loaded() is passed as
    // the progress measure that goes with the stall limit.
    return EventWait::until(
        [&] { return clip.info() && !clip.loading(); }, stallMs, [&] { return clip.loaded(); });
}

QString standardErrorOf(const std::function<void()> &work)
{
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    // Flushing before the redirect keeps earlier buffered output out of the capture; flushing
    // after makes sure the work's output is in the file before stderr is restored.
    fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    work();
    fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile file(capture.fileName());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

void runToEnd(QCoro::Task<> task)
{
    // The flag is shared with the wrapping coroutine, which sets it only after the awaited task
    // has completed.
    auto ended = std::make_shared<bool>(false);
    auto awaiting = [](QCoro::Task<> task, std::shared_ptr<bool> ended) -> QCoro::Task<> {
        co_await task;
        *ended = true;
    }(std::move(task), ended);
    // The event loop is spun until the wrapper marks the task as ended.
    ASSERT_TRUE(waitUntil([&] { return *ended; })) << "the task did not end";
}

FakePlayerTree::FakePlayerTree(const QJsonObject &script)
{
    const QString root = m_dir.path();
    QDir().mkpath(root + QStringLiteral("/orvane-bridge"));
    QDir().mkpath(folder());
    // The fake engine binary is linked in as the bridge executable under the root; an empty
    // orvane.py launcher and the JSON script go into folder().
    QFile::link(QStringLiteral(ORVANE_FAKE_PLAYER_ENGINE),
                root + QStringLiteral("/orvane-bridge/orvane-bridge"));
    QFile launcher(folder() + QStringLiteral("/orvane.py"));
    launcher.open(QIODevice::WriteOnly);
    QFile file(folder() + QStringLiteral("/script"));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(script).toJson());
}

Engine::Locator FakePlayerTree::locator() const
{
    // The locator captures the root path by value and resolves the layout afresh on each call.
    return [root = m_dir.path()] { return Layout::resolve({root}, {}); };
}

QList<QJsonObject> FakePlayerTree::requests() const
{
    QFile file(folder() + QStringLiteral("/requests"));
    file.open(QIODevice::ReadOnly);
    QList<QJsonObject> requests;
    // The engine logs one JSON request per line; empty lines, such as after the last newline, are
    // skipped.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            requests << QJsonDocument::fromJson(line).object();
    return requests;
}

QStringList FakePlayerTree::commands() const
{
    QStringList names;
    for (const QJsonObject &request : requests())
        names << request.value(QStringLiteral("cmd")).toString();
    return names;
}

QList<qint64> FakePlayerTree::pids() const
{
    QFile file(folder() + QStringLiteral("/pids"));
    file.open(QIODevice::ReadOnly);
    QList<qint64> pids;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            pids << line.toLongLong();
    return pids;
}

Layers::Layers(FrameSink &sink)
{
    // One label per plane, so each test can read the fill, key and composite images separately.
    sink.attach(&fill, Plane::fill);
    sink.attach(&key, Plane::key);
    sink.attach(&composite, Plane::composite);
}
