/*
 * Reads request lines on the reader thread. It answers ping, cancel and malformed requests there,
 * and hands every other command to the quick pool, the general pool, the serial player worker or
 * the convert worker, each through a lambda that calls runAndReply. Each handed-off id enters
 * m_pending under m_mutex before its work can start. answer removes the id when the reply is
 * written. On the way out, answerPending waits for the set to empty and answers what is left with
 * an error. stopConversion should come first, so a cancelled conversion can still reply in time.
 */
#include "Dispatcher.h"

#include "CpuBudget.h"

#include "CommandError.h"
#include "Diagnostics.h"
#include "LineWriter.h"
#include "RequestArgs.h"
#include "commands/Estimate.h"
#include "commands/Probe.h"
#include "commands/Scan.h"
#include "commands/SequencesIn.h"
#include "commands/Validate.h"
#include "convert/ConvertRun.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <chrono>

Dispatcher::Dispatcher()
    : m_quick(CpuBudget::quickPoolThreads())
    , m_pool(CpuBudget::generalPoolThreads())
    , m_playerWorker(1)
{ }

Dispatcher::~Dispatcher() = default;

// Turns every outcome of `command` into one reply: a CommandError's text is sent as it is, while
// any other exception becomes a message naming the command that is also noted on standard error.
void Dispatcher::runAndReply(qint64 id, const QString &cmd, const QJsonObject &args, const Command &command)
{
    QJsonObject result;
    QString error;
    try {
        result = command(RequestArgs(cmd, args));
        Diagnostics::trace(QStringLiteral("%1 #%2 ok").arg(cmd).arg(id));
    } catch (const CommandError &failure) {
        error = failure.text();
        Diagnostics::trace(QStringLiteral("%1 #%2 failed: %3").arg(cmd).arg(id).arg(error));
    } catch (const std::exception &failure) {
        error = QStringLiteral("The engine failed while running \"%1\": %2.")
                    .arg(cmd, QString::fromLocal8Bit(failure.what()));
        Diagnostics::note(error);
    } catch (...) {
        error = QStringLiteral("The engine failed while running \"%1\".").arg(cmd);
        Diagnostics::note(error);
    }
    answer(id, error.isEmpty() ? LineWriter::replyLine(id, result) : LineWriter::errorLine(id, error));
}

void Dispatcher::answer(qint64 id, const QJsonObject &line)
{
    // Encoded before taking m_mutex, so JSON work never holds up other workers or the way out.
    const QByteArray bytes = LineWriter::encode(line);
    {
        std::lock_guard lock(m_mutex);
        // m_pending is a multiset: two requests with one id each stay pending, and erasing this
        // iterator removes only one of them.
        const auto it = m_pending.find(id);
        // Not found means answerPending has already answered this id with an error, so the late
        // reply is dropped.
        if (it == m_pending.end())
            return;
        // Written while m_mutex is held, so the write and the erase are one step as seen by
        // answerPending.
        LineWriter::writeEncoded(bytes);
        m_pending.erase(it);
    }
    m_answered.notify_all();
}

void Dispatcher::handleLine(QByteArray line)
{
    // Accepts CRLF line endings as well as LF.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.trimmed().isEmpty())
        return;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        Diagnostics::note(
            QStringLiteral("ignored a line that is not a JSON object (%1 bytes).").arg(line.size()));
        return;
    }
    const QJsonObject request = document.object();
    // Without an integer id no reply can be addressed, so the line is only noted.
    const std::optional<qint64> id = RequestArgs::wholeNumber(request.value(QStringLiteral("id")));
    if (!id) {
        Diagnostics::note(QStringLiteral("ignored a request without an integer \"id\"."));
        return;
    }
    const QJsonValue cmdValue = request.value(QStringLiteral("cmd"));
    // A missing or non-string cmd becomes empty and ends in the unknown-command reply.
    const QString cmd = cmdValue.isString() ? cmdValue.toString() : QString();
    const QJsonValue argsValue = request.value(QStringLiteral("args"));
    Diagnostics::trace(QStringLiteral("%1 #%2").arg(cmd).arg(*id));
    // Missing or null args count as an empty object; any other kind of value is refused.
    if (!argsValue.isUndefined() && !argsValue.isNull() && !argsValue.isObject()) {
        LineWriter::replyError(
            *id, QStringLiteral("Bad arguments for \"%1\": \"args\" must be an object.").arg(cmd));
        return;
    }
    const QJsonObject args = argsValue.toObject();

    if (cmd == QLatin1String("ping")) {
        LineWriter::reply(*id, QJsonObject {{QStringLiteral("pong"), true}});
    } else if (cmd == QLatin1String("cancel")) {
        // Replies whether cancel found a conversion running; that conversion's own request gets
        // its reply later, from the convert worker.
        const bool running = m_convert.cancel();
        LineWriter::reply(*id, QJsonObject {{QStringLiteral("cancelling"), running}});
    } else if (cmd == QLatin1String("validate")) {
        // Captures id, cmd and args by value, because the job runs on a pool thread after
        // handleLine has returned.
        post(m_quick, *id, [=, this] { runAndReply(*id, cmd, args, &Commands::validate); });
    } else if (cmd == QLatin1String("estimate")) {
        post(m_quick, *id, [=, this] { runAndReply(*id, cmd, args, &Commands::estimate); });
    } else if (cmd == QLatin1String("probe")) {
        post(m_quick, *id, [=, this] { runAndReply(*id, cmd, args, &Commands::probe); });
    } else if (cmd == QLatin1String("scan")) {
        post(m_pool, *id, [=, this] { runAndReply(*id, cmd, args, &Commands::scan); });
    } else if (cmd == QLatin1String("sequences_in")) {
        post(m_pool, *id, [=, this] { runAndReply(*id, cmd, args, &Commands::sequencesIn); });
    } else if (cmd == QLatin1String("player_open")) {
        // m_playerWorker is built with a count of 1, so the player commands reach m_player in
        // arrival order.
        post(m_playerWorker, *id, [=, this] {
            runAndReply(*id, cmd, args, [this](const RequestArgs &a) { return m_player.open(a.object()); });
        });
    } else if (cmd == QLatin1String("player_frame")) {
        post(m_playerWorker, *id, [=, this] {
            runAndReply(*id, cmd, args, [this](const RequestArgs &a) { return m_player.frame(a.object()); });
        });
    } else if (cmd == QLatin1String("player_audio")) {
        post(m_playerWorker, *id, [=, this] {
            runAndReply(*id, cmd, args, [this](const RequestArgs &a) { return m_player.audio(a.object()); });
        });
    } else if (cmd == QLatin1String("player_close")) {
        post(m_playerWorker, *id, [=, this] {
            runAndReply(*id, cmd, args, [this](const RequestArgs &a) { return m_player.close(a.object()); });
        });
    } else if (cmd == QLatin1String("convert")) {
        startConvert(*id, args);
    } else {
        LineWriter::replyError(*id, QStringLiteral("Unknown command \"%1\".").arg(cmd));
    }
}

void Dispatcher::startConvert(qint64 id, const QJsonObject &args)
{
    {
        std::lock_guard lock(m_mutex);
        // Pending before the worker starts, so the way out cannot miss a conversion that begins
        // just as the engine stops.
        m_pending.insert(id);
    }
    const bool started = m_convert.start([this, id, args](const std::atomic<bool> &cancelled) {
        runAndReply(id, QStringLiteral("convert"), args, [&](const RequestArgs &a) {
            // Its destructor calls finished when runConvert returns or throws, before runAndReply
            // writes the reply.
            struct Finish
            {
                ConvertWorker &worker;
                ~Finish() { worker.finished(); }
            } finish {m_convert};
            return runConvert(a.object(), m_events, cancelled);
        });
    });
    // A refused start still goes through answer, because the id was made pending above and must
    // leave m_pending with its one reply.
    if (!started)
        answer(id, LineWriter::errorLine(id, QStringLiteral("A conversion is already running.")));
}

void Dispatcher::post(WorkerPool &worker, qint64 id, std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        // Inserted before posting, so even a job that finishes at once finds its id when it
        // answers.
        m_pending.insert(id);
    }
    worker.post(std::move(job));
}

void Dispatcher::answerPending(Deadline deadline)
{
    std::unique_lock lock(m_mutex);
    // The lock is released while waiting, so workers can still answer; returns when the set is
    // empty or the deadline passes.
    m_answered.wait_until(lock, deadline, [this] { return m_pending.empty(); });
    QList<QJsonObject> last;
    for (const qint64 id : m_pending)
        last.append(LineWriter::errorLine(
            id, QStringLiteral("The engine stopped before this request was finished.")));
    // Cleared under the lock, so a worker that finishes later finds no id and writes nothing;
    // writeLast then closes the output, so no line follows these.
    m_pending.clear();
    LineWriter::writeLast(last);
}

void Dispatcher::stopConversion(Deadline deadline)
{
    // Waits only when a conversion was running, for the time left until `deadline` as measured
    // now.
    if (m_convert.cancel())
        m_convert.waitIdle(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
}
