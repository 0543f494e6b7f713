#pragma once

#include "Orvane/engine/Engine.h"
#include "Orvane/player/model/FrameSink.h"
#include "Orvane/player/model/PlaneLayer.h"
#include "Orvane/player/model/PlayerClip.h"
#include "TestWait.h"

#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

// Runs the event loop until `done` holds or `ms` have passed; gives whether it holds.
bool waitUntil(const std::function<bool()> &done, int ms = TestWait::hangMs);
// Runs the event loop until the clip is open and its cache fill has ended; gives whether it has. A fill
// of many frames takes as long as it takes: the wait gives up only after `stallMs` without a frame.
bool waitForFill(const PlayerClip &clip, int stallMs = TestWait::hangMs);

// What the program writes on standard error while `work` runs (trace lines are on in this test program).
QString standardErrorOf(const std::function<void()> &work);

// Runs a task of the player to its end (or fails the test after a generous while).
void runToEnd(QCoro::Task<> task);

// An engine tree whose frozen bridge is the scripted fake player engine, with the script given as JSON.
class FakePlayerTree
{
public:
    explicit FakePlayerTree(const QJsonObject &script);

    QString folder() const { return m_dir.path() + QStringLiteral("/engine"); }
    Engine::Locator locator() const;
    // The request lines the fake engine has read, in order.
    QList<QJsonObject> requests() const;
    // Just the command names of requests().
    QStringList commands() const;
    // The process ids of the fake engines started so far, in order.
    QList<qint64> pids() const;

private:
    QTemporaryDir m_dir;
};

// Three layers registered with a sink, as the player window's panels would register theirs.
struct Layers
{
    explicit Layers(FrameSink &sink);
    PlaneLayer fill, key, composite;
};
