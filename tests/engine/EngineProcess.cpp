/*
 * Runs the engine executable as a child QProcess and speaks its line protocol. send() gives each
 * request the next id and writes it as one compact JSON line. readLines() splits standard output
 * into lines and files each one: objects with a string "event" go to events, other objects go to
 * replies by id, and non-objects go to stray lines. Output is taken in only inside the waits,
 * because each wait calls readLines() and no event loop runs in between. Pauses are found as a
 * marker line on standard error plus a stopped state in /proc. Holds use one named pipe per step,
 * written by letGo().
 */
#include "EngineProcess.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

void EngineProcess::ensureApplication()
{
    // argc and argv must stay valid for as long as the application object lives, so all three are
    // static and are made once per test program.
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "engine-tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

QString EngineProcess::executablePath()
{
    return QStringLiteral(ORVANE_BIN_DIR "/Resources/orvane-bridge/orvane-bridge");
}

QString EngineProcess::engineFolder()
{
    return QStringLiteral(ORVANE_BIN_DIR "/Resources/engine");
}

EngineProcess::EngineProcess(const QStringList &extraArguments,
                             const QProcessEnvironment &environment,
                             const std::function<void(QProcess &)> &setUp)
{
    ensureApplication();
    // An empty environment leaves QProcess with its default, the test's own environment.
    if (!environment.isEmpty())
        m_process.setProcessEnvironment(environment);
    m_process.setProgram(executablePath());
    m_process.setArguments(QStringList {QStringLiteral("--engine"), engineFolder()} + extraArguments);
    if (setUp)
        setUp(m_process);
    m_process.start();
    m_process.waitForStarted(TestWait::hangMs);
}

EngineProcess::~EngineProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        // One still held at a step (a test that failed there) must be able to end.
        resume();
        // The same end of input that closeInputAndWait() gives; the engine is killed only if it
        // has not ended within hangMs.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(TestWait::hangMs)) {
            m_process.kill();
            m_process.waitForFinished(TestWait::hangMs);
        }
    }
}

bool EngineProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

qint64 EngineProcess::processId() const
{
    return m_process.processId();
}

qint64 EngineProcess::send(const QString &cmd, const QJsonObject &args)
{
    const qint64 id = m_nextId++;
    const QJsonObject request {
        {QStringLiteral("id"), id}, {QStringLiteral("cmd"), cmd}, {QStringLiteral("args"), args}};
    sendRaw(QJsonDocument(request).toJson(QJsonDocument::Compact));
    return id;
}

void EngineProcess::sendRaw(const QByteArray &line)
{
    m_process.write(line + '\n');
    // No event loop runs, so the line leaves QProcess's buffer only while this blocks, for up to 5
    // s.
    m_process.waitForBytesWritten(5000);
}

void EngineProcess::readLines()
{
    m_pending.append(m_process.readAllStandardOutput());
    m_stderr.append(m_process.readAllStandardError());
    // start is the offset of the first unfiled byte; a trailing line with no newline yet stays in
    // m_pending. For example, "a\nb" files "a", and "b" waits for its newline.
    qsizetype start = 0;
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        const QByteArray line = m_pending.mid(start, end - start);
        start = end + 1;
        m_raw.append(line);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject()) {
            m_stray.append(line);
            continue;
        }
        const QJsonObject object = document.object();
        if (object.value(QStringLiteral("event")).isString())
            m_events.append(object);
        else
            m_replies[object.value(QStringLiteral("id")).toInteger(-1)].append(object);
    }
    m_pending.remove(0, start);
}

std::optional<QJsonObject> EngineProcess::waitForReply(qint64 id, int timeoutMs)
{
    // A timeout of 0 gives one read and one look, for replies that are already in.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        const auto it = m_replies.constFind(id);
        if (it != m_replies.constEnd() && !it->isEmpty())
            return it->constFirst();
        // readLines() has already run, so lines written just before the engine ended are still
        // found.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return std::nullopt;
        // Waits at most 200 ms per round, so a process that ends is noticed soon.
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
    }
}

QJsonObject EngineProcess::request(const QString &cmd, const QJsonObject &args, int timeoutMs)
{
    // A missing reply becomes an empty object, so value("ok") is undefined and does not compare
    // equal to false.
    return waitForReply(send(cmd, args), timeoutMs).value_or(QJsonObject());
}

QJsonObject EngineProcess::call(const QString &cmd, const QJsonObject &args, int timeoutMs)
{
    const std::optional<QJsonObject> reply = waitForReply(send(cmd, args), timeoutMs);
    if (!reply)
        throw std::runtime_error(("no reply to " + cmd).toStdString());
    if (!reply->value(QStringLiteral("ok")).toBool())
        throw std::runtime_error(
            (cmd + QStringLiteral(" failed: ") + reply->value(QStringLiteral("error")).toString())
                .toStdString());
    return reply->value(QStringLiteral("result")).toObject();
}

int EngineProcess::replyCount(qint64 id) const
{
    // An id with no entry gives an empty list, and so 0.
    return int(m_replies.value(id).size());
}

void EngineProcess::pump(int ms)
{
    QDeadlineTimer deadline(ms);
    // Reads in slices of at most 50 ms until the time is up or the engine ends; the last
    // readLines() files what came after the final wait.
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 50)));
        readLines();
    }
    readLines();
}

QProcessEnvironment EngineProcess::pausingAt(const QStringList &steps)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Steps are joined with commas, for example {"a", "b"} becomes "a,b".
    environment.insert(QStringLiteral("ORVANE_BRIDGE_PAUSE_AT"), steps.join(u','));
    return environment;
}

namespace {

// Whether the process `pid` is stopped (state "T" in /proc/<pid>/stat, after the name in parentheses).
bool isStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The name in parentheses can itself hold spaces or ')', so the state is read after the last
    // ')'.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.mid(end + 1).trimmed().startsWith('T');
}

} // namespace

QString EngineProcess::waitForPause(int timeoutMs)
{
    static const QByteArray said = "orvane-bridge: paused at ";
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        // The line comes before the stop: the pause is there once both are.
        const qsizetype at = m_stderr.indexOf(said, m_nextPauseLine);
        const qsizetype end = at >= 0 ? m_stderr.indexOf('\n', at) : -1;
        if (end >= 0 && isStopped(processId())) {
            m_nextPauseLine = end + 1;
            // Gives the text between the marker and its newline, which is the step's name.
            return QString::fromUtf8(m_stderr.mid(at + said.size(), end - at - said.size()));
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return {};
        // Once the line is there the stop follows at once: looked for again soon, not at the next line.
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), end >= 0 ? 1 : 10)));
    }
}

// SIGCONT lets a stopped process go on.
void EngineProcess::resume()
{
    ::kill(pid_t(processId()), SIGCONT);
}

QProcessEnvironment EngineProcess::holdingAt(const QStringList &steps, const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_BRIDGE_HOLD_AT"), steps.join(u','));
    environment.insert(QStringLiteral("ORVANE_BRIDGE_HOLD_DIR"), folder);
    // One FIFO per step, named after the step inside folder, readable and writable only by the
    // owner.
    for (const QString &step : steps)
        ::mkfifo(QFile::encodeName(folder + u'/' + step).constData(), 0600);
    return environment;
}

QString EngineProcess::waitForHold(int timeoutMs)
{
    static const QByteArray said = "orvane-bridge: held at ";
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        // Unlike a pause, a hold stops only one thread, so the marker line alone is enough and
        // /proc is not checked.
        const qsizetype at = m_stderr.indexOf(said, m_nextHoldLine);
        const qsizetype end = at >= 0 ? m_stderr.indexOf('\n', at) : -1;
        if (end >= 0) {
            m_nextHoldLine = end + 1;
            return QString::fromUtf8(m_stderr.mid(at + said.size(), end - at - said.size()));
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return {};
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 10)));
    }
}

bool EngineProcess::letGo(const QString &folder, const QString &step)
{
    const QByteArray pipe = QFile::encodeName(folder + u'/' + step);
    // The held thread opens its pipe just after it says so: until then nobody reads it.
    QDeadlineTimer deadline(TestWait::hangMs);
    while (!deadline.hasExpired()) {
        // A non-blocking open for writing on a FIFO fails while no reader has it open, so this
        // retries every millisecond until hangMs. The one byte written lets one reader go on.
        const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const bool written = ::write(fd, "g", 1) == 1;
            ::close(fd);
            return written;
        }
        ::usleep(1000);
    }
    return false;
}

bool EngineProcess::closeInputAndWait(int timeoutMs)
{
    // An engine that has already ended counts as finished.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.closeWriteChannel();
    const bool finished = m_process.waitForFinished(timeoutMs);
    readLines();
    return finished;
}

bool EngineProcess::terminateAndWait(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    // On Unix terminate() sends SIGTERM.
    m_process.terminate();
    const bool finished = m_process.waitForFinished(timeoutMs);
    readLines();
    return finished;
}

bool EngineProcess::crashed() const
{
    return m_process.exitStatus() == QProcess::CrashExit;
}

int EngineProcess::exitCode() const
{
    return m_process.exitCode();
}
