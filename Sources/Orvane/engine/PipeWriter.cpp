#include "PipeWriter.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

PipeWriter::PipeWriter(int fd, ErrorHandler onError)
    : m_fd(fd)
    , m_onError(std::move(onError))
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &PipeWriter::flushWhenWritable);
}

PipeWriter::~PipeWriter()
{
    close();
}

std::optional<QString> PipeWriter::write(qint64 id, const QByteArray &line)
{
    if (m_fd < 0)
        return QString::fromLocal8Bit(std::strerror(EPIPE));
    const bool waiting = !m_queue.empty();
    m_queue.push_back({id, line});
    if (waiting)
        return std::nullopt;
    if (const int error = flush()) {
        close();
        return QString::fromLocal8Bit(std::strerror(error));
    }
    return std::nullopt;
}

int PipeWriter::flush()
{
    while (!m_queue.empty()) {
        Outgoing &head = m_queue.front();
        const ssize_t n
            = ::write(m_fd, head.bytes.constData() + head.written, head.bytes.size() - head.written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            return errno;
        }
        head.written += n;
        if (head.written == head.bytes.size())
            m_queue.pop_front();
    }
    m_notifier->setEnabled(!m_queue.empty());
    return 0;
}

void PipeWriter::flushWhenWritable()
{
    if (m_fd < 0)
        return;
    if (const int error = flush()) {
        QList<qint64> ids;
        for (const Outgoing &outgoing : m_queue)
            ids << outgoing.id;
        close();
        m_onError(ids, QString::fromLocal8Bit(std::strerror(error)));
    }
}

void PipeWriter::close()
{
    if (m_fd < 0)
        return;
    m_notifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    m_queue.clear();
}
