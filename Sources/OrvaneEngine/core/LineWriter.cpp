#include "LineWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <unistd.h>

namespace {
std::mutex writeMutex;
bool closed = false;
std::atomic<void (*)()> brokenPipeHandler {nullptr};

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

// Writes all of data; false when the reader has gone (or the descriptor failed for good).
bool writeAll(const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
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
        if (closed)
            return;
        if (!writeAll(bytes.constData(), size_t(bytes.size()))) {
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
    std::lock_guard lock(writeMutex);
    closed = true;
}

void LineWriter::setBrokenPipeHandler(void (*handler)())
{
    brokenPipeHandler = handler;
}
