#pragma once

#include "Orvane/engine/Engine.h"
#include "TestWait.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

#include <sys/types.h>

// A running QCoreApplication for tests that need an event loop; SIGPIPE ignored as in the programs.
void ensureApp();

// A file (and its folders) under `root`; executable when asked.
void makeFile(const QString &root,
              const QString &relative,
              bool executable = false,
              const QByteArray &contents = {});

// A run of this test program inside a user and mount namespace of its own, where it is root and may mount
// file systems. `script` is a shell script run there with "$0" this program and "$1", "$2" … `arguments`;
// it ends by running the program again (`exec "$0" --gtest_filter=…`). ORVANE_IN_MOUNT_NAMESPACE is set to
// "1" there, so that the test can tell it runs inside. Gives nothing where such namespaces cannot be made
// here, which is checked by mounting a file system on `probeFolder` in one.
struct NamespaceRun
{
    bool finished = false;
    int exitCode = -1;
    QString output; // standard output and error, merged
};
std::optional<NamespaceRun> runInMountNamespace(const QString &probeFolder,
                                                const QString &script,
                                                const QStringList &arguments,
                                                int timeoutMs);

// An engine tree whose frozen bridge is the scripted fake engine: orvane-bridge/orvane-bridge and
// engine/orvane.py under a temporary root, the script in engine/script.
class FakeTree
{
public:
    explicit FakeTree(const QString &script = QStringLiteral("serve"));

    QString root() const { return m_dir.path(); }
    QString engineFolder() const { return m_dir.path() + QStringLiteral("/engine"); }
    void setScript(const QString &script);
    // The request lines the fake engines of this tree have read, in order.
    QList<QJsonObject> requests() const;
    // Finds this tree only.
    Engine::Locator locator() const;

private:
    QTemporaryDir m_dir;
};

namespace detail {

template<typename T>
struct TaskOutcome
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};

template<typename T>
QCoro::Task<> awaitInto(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        outcome->value = co_await task;
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

} // namespace detail

// Runs a task to its end in a nested event loop and gives its value, or throws its error. A task that
// has not ended after a generous while throws instead, so that a fault fails its test rather than
// hanging the whole run.
template<typename T>
T runTask(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    QEventLoop loop;
    outcome->loop = &loop;
    auto awaiting = detail::awaitInto(std::move(task), outcome);
    if (!outcome->done) {
        QTimer::singleShot(TestWait::hangMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!outcome->done)
        throw std::runtime_error("the request did not end");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

// Runs a task to its end; gives the error's description, or an empty text when it succeeded.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// The "result" object of an echo reply of the fake engine.
QJsonObject echoOf(const QByteArray &line);
// Whether no process with this id exists any more (ended and reaped: not even a zombie is left).
bool isGone(pid_t pid);
// Waits, running the event loop, until the process is gone; false when it is still there after `ms`.
bool waitUntilGone(pid_t pid, int ms = TestWait::hangMs);
// Waits, without running the event loop (so that no client of this process can have noticed), until a
// child process of this one has ended (it is left to be reaped) or is stopped; false when it has not
// after `ms`.
bool waitUntilEnded(pid_t child, int ms = TestWait::hangMs);
bool waitUntilStopped(pid_t child, int ms = TestWait::hangMs);
