#include "EngineProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>

#include <stdexcept>

void EngineProcess::ensureApplication()
{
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
    if (!environment.isEmpty())
        m_process.setProcessEnvironment(environment);
    m_process.setProgram(executablePath());
    m_process.setArguments(QStringList {QStringLiteral("--engine"), engineFolder()} + extraArguments);
    if (setUp)
        setUp(m_process);
    m_process.start();
    m_process.waitForStarted(10000);
}

EngineProcess::~EngineProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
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
    m_process.waitForBytesWritten(5000);
}

void EngineProcess::readLines()
{
    m_pending.append(m_process.readAllStandardOutput());
    m_stderr.append(m_process.readAllStandardError());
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
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        const auto it = m_replies.constFind(id);
        if (it != m_replies.constEnd() && !it->isEmpty())
            return it->constFirst();
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return std::nullopt;
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
    }
}

QJsonObject EngineProcess::request(const QString &cmd, const QJsonObject &args, int timeoutMs)
{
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
    return int(m_replies.value(id).size());
}

void EngineProcess::pump(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 50)));
        readLines();
    }
    readLines();
}

bool EngineProcess::closeInputAndWait(int timeoutMs)
{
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
