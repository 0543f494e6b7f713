#pragma once

#include "TestWait.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Drives the built engine through its real protocol for tests: starts
// bin/Resources/orvane-bridge/orvane-bridge --engine bin/Resources/engine as a child, writes request
// lines, and sorts what comes back into replies (by id) and events (in arrival order). Everything the
// engine writes on standard output must be a JSON object line; anything else is kept in
// strayLines() so a test can fail on it. Synchronous: waits block the calling thread with a time-out,
// by default TestWait::hangMs (a bound for a hang, never a measure).
class EngineProcess
{
public:
    // `setUp`, when given, sees the process before it starts (a working folder, a change of user in the
    // child).
    explicit EngineProcess(const QStringList &extraArguments = {},
                           const QProcessEnvironment &environment = {},
                           const std::function<void(QProcess &)> &setUp = {});
    ~EngineProcess();

    // Makes the application object QProcess needs when the test program has none.
    static void ensureApplication();
    // Path of the engine executable and of its engine folder in the build tree.
    static QString executablePath();
    static QString engineFolder();

    bool isRunning() const;
    qint64 processId() const;

    // Writes {"id": <next id>, "cmd": cmd, "args": args} and returns the id used.
    qint64 send(const QString &cmd, const QJsonObject &args = {});
    // Writes one raw line (a line feed is added).
    void sendRaw(const QByteArray &line);

    // Waits for the reply with `id`; nothing when none came within `timeoutMs`.
    std::optional<QJsonObject> waitForReply(qint64 id, int timeoutMs = TestWait::hangMs);
    // send + waitForReply; a missing reply gives an empty object.
    QJsonObject request(const QString &cmd, const QJsonObject &args = {}, int timeoutMs = TestWait::hangMs);
    // The "result" of a successful request; throws std::runtime_error with the reply's error otherwise.
    QJsonObject call(const QString &cmd, const QJsonObject &args = {}, int timeoutMs = TestWait::hangMs);

    // Every event so far, in arrival order.
    const QList<QJsonObject> &events() const { return m_events; }
    // Number of replies seen for `id` (a correct engine sends exactly one).
    int replyCount(qint64 id) const;
    // Every line the engine wrote on standard output, as written.
    const QList<QByteArray> &rawLines() const { return m_raw; }
    // Lines on standard output that were not JSON objects.
    const QList<QByteArray> &strayLines() const { return m_stray; }
    QByteArray standardError() const { return m_stderr; }

    // Reads whatever output is there within `ms` (to collect late lines).
    void pump(int ms);

    // The environment that makes the engine hold still at each of `steps` (ORVANE_BRIDGE_PAUSE_AT):
    // the test's own, plus that variable.
    static QProcessEnvironment pausingAt(const QStringList &steps);
    // Waits until the engine has stopped itself at a step and gives that step's name; empty when it did
    // not within `timeoutMs` or ended. Each pause is given once.
    QString waitForPause(int timeoutMs = TestWait::hangMs);
    // Lets an engine held at a step go on.
    void resume();
    // The environment that holds only the thread that reaches one of `steps` (ORVANE_BRIDGE_HOLD_AT), the
    // engine's other threads going on: the test's own, plus a named pipe for each step made in `folder`,
    // through which letGo() lets one held thread go on.
    static QProcessEnvironment holdingAt(const QStringList &steps, const QString &folder);
    // Waits until a thread of the engine is held at a step and gives that step's name; empty when none
    // was within `timeoutMs` or the engine ended. Each hold is given once.
    QString waitForHold(int timeoutMs = TestWait::hangMs);
    // Lets one thread held at `step` (its pipe in `folder`) go on; false when none took it within the
    // limit.
    static bool letGo(const QString &folder, const QString &step);
    // Closes standard input and waits for the exit; true when it ended within `timeoutMs` (a limit for
    // a hung engine, long enough for a busy machine).
    bool closeInputAndWait(int timeoutMs = TestWait::hangMs);
    // Sends SIGTERM and waits; true when it ended within `timeoutMs`.
    bool terminateAndWait(int timeoutMs = TestWait::hangMs);
    int exitCode() const;
    bool crashed() const;

private:
    void readLines();

    QProcess m_process;
    qint64 m_nextId = 1;
    QByteArray m_pending;
    QByteArray m_stderr;
    qsizetype m_nextPauseLine = 0; // where in m_stderr the next pause is looked for
    qsizetype m_nextHoldLine = 0; // where in m_stderr the next hold is looked for
    QList<QJsonObject> m_events;
    QList<QByteArray> m_stray;
    QList<QByteArray> m_raw;
    QHash<qint64, QList<QJsonObject>> m_replies;
};
