#include "LineWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <cerrno>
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
// when the writer was closed while the line waited for room.
Written writeAll(const char *data, size_t size)
{
    const int fd = outputDescriptor();
    while (size > 0) {
        if (closed.load())
            return Written::closed;
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd room {fd, POLLOUT, 0};
                ::poll(&room, 1, 50);
                continue;
            }
            return Written::failed;
        }
        data += n;
        size -= size_t(n);
    }
    return Written::all;
}
} // namespace

QJsonObject LineWriter::sanitized(const QJsonObject &object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), sanitizedValue(it.value()));
    return out;
}

void LineWriter::write(const QJsonObject &line)
{
    QByteArray bytes = QJsonDocument(sanitized(line)).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    bool failed = false;
    {
        std::lock_guard lock(writeMutex);
        if (closed.load())
            return;
        if (writeAll(bytes.constData(), size_t(bytes.size())) == Written::failed) {
            closed = true;
            failed = true;
        }
    }
    if (failed) {
        if (auto handler = brokenPipeHandler.load())
            handler();
    }
}

void LineWriter::reply(qint64 id, const QJsonObject &result)
{
    write(QJsonObject {
        {QStringLiteral("id"), id}, {QStringLiteral("ok"), true}, {QStringLiteral("result"), result}});
}

void LineWriter::replyError(qint64 id, const QString &error)
{
    write(QJsonObject {
        {QStringLiteral("id"), id}, {QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
}

void LineWriter::close()
{
    closed = true;
}

void LineWriter::setBrokenPipeHandler(void (*handler)())
{
    brokenPipeHandler = handler;
}
