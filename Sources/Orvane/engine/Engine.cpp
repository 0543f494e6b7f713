#include "Engine.h"
#include "EngineError.h"
#include "Envelope.h"
#include "LineReader.h"
#include "PendingReply.h"
#include "PipeWriter.h"
#include "PlatformError.h"
#include "Request.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long a released child may take to end after SIGTERM before it gets SIGKILL.
constexpr int killAfterMs = 2000;

// A descriptor above the standard three, so that setting up the child's standard streams cannot
// overwrite it; close-on-exec in the parent either way.
int aboveStandardStreams(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

// Ends a child that its client let go of: SIGTERM now, SIGKILL if it is still alive after a while, and
// the process object (which reaps the child) is deleted once it has finished. Nothing here waits.
void releaseProcess(QProcess *process)
{
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->terminate();
    QTimer::singleShot(killAfterMs, process, [process] { process->kill(); });
}

// A request that speaks to what its child holds (the open clip, the conversion under way) means nothing to
// another child.
bool movable(const QString &cmd)
{
    return cmd != QLatin1String("cancel") && cmd != QLatin1String("player_frame")
           && cmd != QLatin1String("player_audio") && cmd != QLatin1String("player_close");
}

std::optional<qint64> integerId(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const qint64 id = value.toInteger(0);
    if (id == 0 && value.toDouble() != 0.0)
        return std::nullopt;
    return id;
}

} // namespace

Engine::Engine(QObject *parent)
    : Engine(Locator(), parent)
{ }

Engine::Engine(Locator locate, QObject *parent)
    : QObject(parent)
    , m_locate(std::move(locate))
{ }

Engine::~Engine()
{
    stop();
}

void Engine::onEvent(EventHandler handler)
{
    m_events = std::move(handler);
}

void Engine::start()
{
    if (m_process)
        return;
    const Layout found = m_locate ? m_locate() : Layout::resolve();
    m_layout = found;
    launch(found);
}

void Engine::launch(const Layout &layout)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw PlatformError(QString::fromLocal8Bit(std::strerror(errno)), PlatformError::Kind::launchFailed);
    const int childInput = aboveStandardStreams(fds[0]);
    const int ourInput = aboveStandardStreams(fds[1]);
    if (childInput < 0 || ourInput < 0) {
        const int error = errno;
        ::close(childInput);
        ::close(ourInput);
        throw PlatformError(QString::fromLocal8Bit(std::strerror(error)), PlatformError::Kind::launchFailed);
    }

    // No parent: a process object that outlives the application at quit must not be destroyed with it,
    // since that would SIGKILL a child that is still tidying up after its SIGTERM and end of input.
    auto *process = new QProcess;
    process->setProgram(layout.python);
    process->setArguments(layout.arguments());
    process->setProcessEnvironment(layout.environment(QProcessEnvironment::systemEnvironment()));
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setReadChannel(QProcess::StandardOutput);
    // Standard input is our own pipe, so that each request is written at once and a failed write is
    // seen by the request that made it.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setChildProcessModifier([childInput] { ::dup2(childInput, STDIN_FILENO); });

    QString launchError;
    const auto watch = connect(process, &QProcess::errorOccurred, process, [&launchError, process] {
        if (launchError.isEmpty())
            launchError = process->errorString();
    });
    process->start();
    const bool started = process->waitForStarted(-1);
    disconnect(watch);
    ::close(childInput);
    if (!started) {
        ::close(ourInput);
        if (launchError.isEmpty())
            launchError = process->errorString();
        delete process;
        throw PlatformError(launchError, PlatformError::Kind::launchFailed);
    }

    m_process = process;
    ++m_child;
    const QPointer<Engine> self(this);
    m_input = new PipeWriter(ourInput, [self](const QString &message) {
        if (self)
            self->lostChild(message);
    });
    // The child's output has ended: its waiting requests can never be answered there.
    m_reader = new LineReader(
        process,
        [self](const QByteArray &line) {
            if (self)
                self->dispatch(line);
        },
        [self] {
            if (self)
                self->lostChild();
        });
}

void Engine::stop()
{
    if (m_reader) {
        m_reader->close();
        m_reader->deleteLater();
        m_reader = nullptr;
    }
    if (m_input) {
        m_input->close();
        m_input->deleteLater();
        m_input = nullptr;
    }
    if (m_process)
        releaseProcess(m_process.data());
    m_process = nullptr;

    const auto waiting = std::exchange(m_pending, {});
    for (const auto &[id, request] : waiting)
        request.reply->fail(std::make_exception_ptr(EngineError::closed()));
}

QCoro::Task<> Engine::stopAndReap()
{
    const QPointer<QProcess> process = m_process;
    stop();
    if (!process || process->state() == QProcess::NotRunning)
        co_return;
    // The process object reaps the child before it reports finished. A timer is the wake-up, since the
    // process object deletes itself on that signal, which would drop a queued resumption aimed at it; its
    // own interval only bounds the wait should the report never come.
    QTimer wake;
    wake.setSingleShot(true);
    connect(process.data(), &QProcess::finished, &wake, [&wake] { wake.start(0); });
    wake.start(killAfterMs * 5);
    co_await wake;
}

bool Engine::childHasEnded() const
{
    const qint64 pid = m_process ? m_process->processId() : 0;
    if (pid <= 0)
        return false;
    // Looked at without reaping it (WNOWAIT): the process object still reaps it and reports its end.
    siginfo_t info {};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0)
        return false;
    return info.si_pid == pid;
}

// Let go of as stop() does, so that a later request starts a new child instead of writing into a dead one.
// Once per child: the writer and the reader may both notice the same death.
void Engine::lostChild(const std::optional<QString> &writeError)
{
    if (!m_process && !m_input && !m_reader)
        return;
    const quint64 child = m_child;
    if (m_reader) {
        m_reader->close();
        m_reader->deleteLater();
        m_reader = nullptr;
    }
    PipeWriter *input = std::exchange(m_input, nullptr);
    QProcess *process = m_process.data();
    m_process = nullptr;

    // A line that starts at or after `taken` was never read. Once no process can read the pipe, what was
    // taken out of it is final. While one still can (another process holds the pipe, or the child's end was
    // noticed before it had let go of its input), all that went in counts as taken: nothing moves on that
    // might yet be read.
    qint64 taken = 0;
    qint64 written = 0;
    if (input) {
        written = input->written();
        taken = input->hasReader() ? written : input->taken();
        input->close();
        input->deleteLater();
    }
    if (process)
        releaseProcess(process);
    QList<qint64> moving;
    QList<std::pair<qint64, std::exception_ptr>> failing;
    for (const auto &[id, request] : m_pending) {
        if (request.child != child)
            continue;
        if (request.movable && !request.moved && request.start >= taken)
            moving << id;
        else if (writeError && request.start + request.line.size() > written)
            failing.append({id, std::make_exception_ptr(PlatformError(*writeError))});
        else
            failing.append({id, std::make_exception_ptr(EngineError::closed())});
    }

    const QPointer<Engine> self(this);
    emit stoppedUnexpectedly();
    if (!self)
        return;
    for (const qint64 id : moving)
        moveOn(id);
    // Unless stop() has failed them already.
    for (const auto &[id, error] : failing) {
        const auto found = m_pending.find(id);
        if (found == m_pending.end() || found->second.child != child)
            continue;
        const auto reply = found->second.reply;
        m_pending.erase(found);
        reply->fail(error);
    }
}

std::shared_ptr<PendingReply> Engine::submit(const QString &cmd, const ArgMap &args)
{
    start();
    bool moved = false;
    if (childHasEnded()) {
        lostChild();
        start();
        moved = true;
    }
    if (!m_input)
        throw EngineError::closed();

    const qint64 id = m_nextId++;
    auto reply = std::make_shared<PendingReply>();
    m_pending.emplace(id, Waiting {reply, Request::encode(id, cmd, args), movable(cmd), moved});
    post(id);
    return reply;
}

void Engine::post(qint64 id)
{
    Waiting &request = m_pending.at(id);
    request.child = m_child;
    request.start = m_input->accepted();
    // A pipe that refuses the line at once is broken: the child cannot be reached any more.
    if (const auto error = m_input->write(request.line))
        lostChild(*error);
}

void Engine::moveOn(qint64 id)
{
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    found->second.moved = true;
    try {
        start();
        if (!m_input)
            throw EngineError::closed();
    } catch (...) {
        const auto reply = found->second.reply;
        m_pending.erase(found);
        reply->fail(std::current_exception());
        return;
    }
    post(id);
}

QCoro::Task<QByteArray> Engine::sendLine(QString cmd, ArgMap args)
{
    const std::shared_ptr<PendingReply> reply = submit(cmd, args);
    // Nothing of the client is touched after the wait: it may be gone by then.
    co_return co_await PendingReply::Awaiter(reply);
}

template<typename Record>
QCoro::Task<Record> Engine::send(QString cmd, ArgMap args)
{
    const QByteArray line = co_await sendLine(std::move(cmd), std::move(args));
    const auto reply = Envelope<Record>::decode(line);
    if (!reply.succeeded())
        throw EngineError::failed(reply.failureMessage());
    co_return *reply.result;
}

void Engine::dispatch(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject object = document.object();

    if (BridgeEvent::isEvent(object)) {
        if (!m_events)
            return;
        const auto event = BridgeEvent::fromObject(object);
        if (!event)
            return;
        // A copy: the handler may install another handler while it runs.
        const EventHandler handler = m_events;
        handler(*event);
        return;
    }

    const auto id = integerId(object.value(QLatin1String("id")));
    if (!id)
        return;
    const auto found = m_pending.find(*id);
    if (found == m_pending.end())
        return;
    const auto reply = found->second.reply;
    m_pending.erase(found);
    reply->complete(line);
}

QCoro::Task<Pong> Engine::ping()
{
    return send<Pong>(QStringLiteral("ping"));
}

QCoro::Task<SizeEstimate>
Engine::estimate(QString format, QString standard, qint64 frames, double sourceFps, bool hasKey)
{
    return send<SizeEstimate>(QStringLiteral("estimate"),
                              {{QStringLiteral("format"), Arg::string(format)},
                               {QStringLiteral("standard"), Arg::string(standard)},
                               {QStringLiteral("frames"), Arg::integer(frames)},
                               {QStringLiteral("sourceFps"), Arg::floating(sourceFps)},
                               {QStringLiteral("hasKey"), Arg::boolean(hasKey)}});
}

QCoro::Task<ProbeResult> Engine::probe()
{
    return send<ProbeResult>(QStringLiteral("probe"));
}

QCoro::Task<ScanResult> Engine::scan(QStringList paths, QString current)
{
    return send<ScanResult>(
        QStringLiteral("scan"),
        {{QStringLiteral("paths"), Arg::strings(paths)}, {QStringLiteral("current"), Arg::string(current)}});
}

QCoro::Task<SequenceInfo> Engine::sequences(QString in)
{
    return send<SequenceInfo>(QStringLiteral("sequences_in"), {{QStringLiteral("folder"), Arg::string(in)}});
}

QCoro::Task<Validation> Engine::validate(QString mode, QString destination, QStringList values)
{
    return send<Validation>(QStringLiteral("validate"),
                            {{QStringLiteral("mode"), Arg::string(mode)},
                             {QStringLiteral("dest"), Arg::string(destination)},
                             {QStringLiteral("entries"), Arg::entries(values)}});
}

QCoro::Task<ConvertResult> Engine::convert(ArgMap job)
{
    return send<ConvertResult>(QStringLiteral("convert"), std::move(job));
}

QCoro::Task<CancelResult> Engine::cancel()
{
    return send<CancelResult>(QStringLiteral("cancel"));
}

QCoro::Task<ClipInfo> Engine::playerOpen(QString path, qint64 slotCount)
{
    return send<ClipInfo>(
        QStringLiteral("player_open"),
        {{QStringLiteral("path"), Arg::string(path)}, {QStringLiteral("slots"), Arg::integer(slotCount)}});
}

QCoro::Task<FrameSlot> Engine::playerFrame(qint64 index, qint64 slot)
{
    return send<FrameSlot>(
        QStringLiteral("player_frame"),
        {{QStringLiteral("index"), Arg::integer(index)}, {QStringLiteral("slot"), Arg::integer(slot)}});
}

QCoro::Task<AudioLevels> Engine::playerAudio()
{
    return send<AudioLevels>(QStringLiteral("player_audio"));
}

QCoro::Task<ClipClosed> Engine::playerClose()
{
    return send<ClipClosed>(QStringLiteral("player_close"));
}
