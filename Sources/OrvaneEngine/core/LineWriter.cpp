#include "LineWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::mutex writeMutex;
// Set without the mutex, so the way out never waits for a write that nobody reads.
std::atomic<bool> closed {false};
// Steady-clock time (in its own ticks) from which waiting for room gives up; the largest value
// while the engine is not on its way out.
std::atomic<std::chrono::steady_clock::rep> giveUpAt {
    std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
std::atomic<void (*)()> brokenPipeHandler {nullptr};

// The descriptor lines go to. A pipe gets an open file of its own with O_NONBLOCK (the flag belongs
// to the open file, so the application's end is not touched), so a write into a full pipe waits in
// poll() where close() can end it, instead of blocking for as long as nobody reads.
int outputDescriptor()
{
    static const int fd = [] {
        struct stat st;
        if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode))
            return STDOUT_FILENO;
        const int own = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return own >= 0 ? own : STDOUT_FILENO;
    }();
    return fd;
}

enum class Written { all, closed, failed };

QJsonValue sanitizedValue(const QJsonValue &value);

QJsonArray sanitizedArray(const QJsonArray &array)
{
    QJsonArray out;
    for (const QJsonValue &element : array)
        out.append(sanitizedValue(element));
    return out;
}

QJsonValue sanitizedValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: return std::isfinite(value.toDouble()) ? value : QJsonValue(0);
    case QJsonValue::Array: return sanitizedArray(value.toArray());
    case QJsonValue::Object: return LineWriter::sanitized(value.toObject());
    default: return value;
    }
}

// Writes all of data: `failed` when the reader has gone (or the descriptor failed for good), `closed`
// when the writer was closed, or the time to give up came, while the line waited for room.
Written writeAll(const char *data, size_t size)
{
    using Clock = std::chrono::steady_clock;
    const int fd = outputDescriptor();
    while (size > 0) {
        if (closed.load())
            return Written::closed;
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                const auto left = Clock::time_point(Clock::duration(giveUpAt.load())) - Clock::now();
                if (left <= Clock::duration::zero())
                    return Written::closed;
                pollfd room {fd, POLLOUT, 0};
                ::poll(&room,
                       1,
                       int(std::clamp<qint64>(
                           std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1, 50)));
                continue;
            }
            return Written::failed;
        }
        data += n;
        size -= size_t(n);
    }
    return Written::all;
}

// Writes one line; the caller holds writeMutex. A line given up part-way closes the writer, so no
// other line can follow the broken one. True when the reader has gone.
bool writeLocked(const QByteArray &bytes)
{
    if (closed.load())
        return false;
    switch (writeAll(bytes.constData(), size_t(bytes.size()))) {
    case Written::all: return false;
    case Written::closed: closed = true; return false;
    case Written::failed: closed = true; return true;
    }
    return false;
}

void readerGone()
{
    if (auto handler = brokenPipeHandler.load())
        handler();
}
} // namespace

QJsonObject LineWriter::sanitized(const QJsonObject &object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), sanitizedValue(it.value()));
    return out;
}

QByteArray LineWriter::encode(const QJsonObject &line)
{
    QByteArray bytes = QJsonDocument(sanitized(line)).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    return bytes;
}

void LineWriter::write(const QJsonObject &line)
{
    writeEncoded(encode(line));
}

void LineWriter::writeEncoded(const QByteArray &bytes)
{
    bool gone = false;
    {
        std::lock_guard lock(writeMutex);
        gone = writeLocked(bytes);
    }
    if (gone)
        readerGone();
}

void LineWriter::writeLast(const QList<QJsonObject> &lines)
{
    QList<QByteArray> all;
    for (const QJsonObject &line : lines)
        all.append(encode(line));
    bool gone = false;
    {
        std::lock_guard lock(writeMutex);
        for (const QByteArray &bytes : all)
            gone = writeLocked(bytes) || gone;
        closed = true;
    }
    if (gone)
        readerGone();
}

QJsonObject LineWriter::replyLine(qint64 id, const QJsonObject &result)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("ok"), true}, {QStringLiteral("result"), result}};
}

QJsonObject LineWriter::errorLine(qint64 id, const QString &error)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

void LineWriter::reply(qint64 id, const QJsonObject &result)
{
    write(replyLine(id, result));
}

void LineWriter::replyError(qint64 id, const QString &error)
{
    write(errorLine(id, error));
}

void LineWriter::close()
{
    closed = true;
}

void LineWriter::giveUpWaitingAt(std::chrono::steady_clock::time_point deadline)
{
    giveUpAt = deadline.time_since_epoch().count();
}

void LineWriter::setBrokenPipeHandler(void (*handler)())
{
    brokenPipeHandler = handler;
}
