/*
 * Test helpers shared by the client tests. They set up a QCoreApplication, lay out a temporary
 * engine tree whose bridge is a link to the fake engine program, and read back what that fake
 * engine recorded. The process helpers check a process by id, either with kill(pid, 0) or with
 * waitid and WNOWAIT, so that the client under test can still reap its own child.
 * runInMountNamespace first proves with a throwaway mount that user and mount namespaces can be
 * made, then runs this test program again inside one through unshare and sh.
 */
#include "ClientTestSupport.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

void ensureApp()
{
    // QCoreApplication keeps references to argc and argv for its whole life, so they are statics,
    // not locals.
    static int argc = 1;
    static char name[] = "client_tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // With SIGPIPE ignored, a write to a pipe whose reader has gone fails with EPIPE instead
        // of ending the test process; the write-error test counts on that. The application is
        // never deleted and lasts until the process ends.
        std::signal(SIGPIPE, SIG_IGN);
        new QCoreApplication(argc, argv);
    }
}

void makeFile(const QString &root, const QString &relative, bool executable, const QByteArray &contents)
{
    const QString path = root + QLatin1Char('/') + relative;
    // Parent folders are made first, so relative may name a nested path such as engine/orvane.py.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(contents);
    file.close();
    // Permissions are set after writing and replace the earlier ones: owner read and write, plus
    // owner execute when asked.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    file.setPermissions(permissions);
}

FakeTree::FakeTree(const QString &script)
{
    // Comes first, so every test that builds a tree has an application.
    ensureApp();
    QDir().mkpath(root() + QStringLiteral("/orvane-bridge"));
    QFile::link(QStringLiteral(ORVANE_FAKE_ENGINE), root() + QStringLiteral("/orvane-bridge/orvane-bridge"));
    // Besides the empty file, this makes the engine folder that setScript writes into, so it must
    // come before setScript.
    makeFile(root(), QStringLiteral("engine/orvane.py"));
    setScript(script);
}

void FakeTree::setScript(const QString &script)
{
    QFile file(engineFolder() + QStringLiteral("/script"));
    // Truncate replaces the whole script, so a test can swap it between children.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(script.toUtf8());
}

QList<QJsonObject> FakeTree::requests() const
{
    QFile file(engineFolder() + QStringLiteral("/requests"));
    file.open(QIODevice::ReadOnly);
    QList<QJsonObject> requests;
    // One JSON object per line. Blank lines, such as the one after the last line feed, are
    // skipped. When there is no requests file yet, nothing is read and the list is empty.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            requests << QJsonDocument::fromJson(line).object();
    return requests;
}

Engine::Locator FakeTree::locator() const
{
    // The root is copied into the lambda. Each call resolves the layout afresh, with this root as
    // the only folder searched.
    return [root = root()] { return Layout::resolve({root}, {}); };
}

QJsonObject echoOf(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object().value(QLatin1String("result")).toObject();
}

bool isGone(pid_t pid)
{
    // Signal 0 only checks that the process exists. A zombie still exists, so this stays false
    // until the process is reaped. Any other error, such as EPERM, also counts as not gone.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

bool waitUntilGone(pid_t pid, int ms)
{
    return QTest::qWaitFor([pid] { return isGone(pid); }, ms);
}

namespace {

// Looks at the child with WNOWAIT, so that its state stays to be collected by its process object.
bool waitForState(pid_t child, int state, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // With WNOHANG and no matching state, waitid returns 0 but leaves si_pid zero, hence the
        // pid check. __WALL lets a child of any kind count.
        siginfo_t info {};
        if (::waitid(P_PID, id_t(child), &info, state | WNOHANG | WNOWAIT | __WALL) == 0
            && info.si_pid == child)
            return true;
        // The deadline is checked after each try, so even an ms of 0 looks once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

bool waitUntilEnded(pid_t child, int ms)
{
    return waitForState(child, WEXITED, ms);
}

bool waitUntilStopped(pid_t child, int ms)
{
    return waitForState(child, WSTOPPED, ms);
}

std::optional<NamespaceRun> runInMountNamespace(const QString &probeFolder,
                                                const QString &script,
                                                const QStringList &arguments,
                                                int timeoutMs)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        return std::nullopt;
    QProcess probe;
    // -r maps the current user to root and -m gives a new mount namespace. Mounting tmpfs on
    // probeFolder there succeeds only where such namespaces are allowed.
    probe.start(unshare,
                {QStringLiteral("-rm"),
                 QStringLiteral("mount"),
                 QStringLiteral("-t"),
                 QStringLiteral("tmpfs"),
                 QStringLiteral("none"),
                 probeFolder});
    if (!probe.waitForFinished(TestWait::hangMs) || probe.exitStatus() != QProcess::NormalExit
        || probe.exitCode() != 0)
        return std::nullopt;

    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_IN_MOUNT_NAMESPACE"), QStringLiteral("1"));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(unshare,
                QStringList {QStringLiteral("-rm"),
                             QStringLiteral("sh"),
                             QStringLiteral("-c"),
                             script,
                             QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()}
                    + arguments);
    NamespaceRun run;
    // A crash counts as not finished, as does a timeout. Such a run is killed and reports exit
    // code -1, along with whatever output it produced.
    run.finished = inner.waitForFinished(timeoutMs) && inner.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        inner.kill();
        inner.waitForFinished(TestWait::hangMs);
    }
    run.exitCode = run.finished ? inner.exitCode() : -1;
    run.output = QString::fromLocal8Bit(inner.readAll());
    return run;
}
