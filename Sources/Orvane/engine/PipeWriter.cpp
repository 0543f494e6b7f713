/*
 * Writes whole lines to a non-blocking pipe. write() queues each line but flushes at once only
 * when nothing was already waiting. A write notifier, enabled while the queue is non-empty, drives
 * flushWhenWritable() for the rest. A hard write error halts the writer: the queue is dropped but
 * the descriptor stays open for taken() and hasReader(). close() halts and then closes the
 * descriptor.
 */
#include "PipeWriter.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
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

std::optional<QString> PipeWriter::write(const QByteArray &line)
{
    if (m_fd < 0 || m_halted)
        return QString::fromLocal8Bit(std::strerror(EPIPE));
    // If lines already wait, writing now would jump ahead of them, so the new line only joins the
    // queue and the notifier sends it later.
    const bool waiting = !m_queue.empty();
    m_queue.push_back(line);
    m_accepted += line.size();
    if (waiting)
        return std::nullopt;
    if (const int error = flush()) {
        halt();
        return QString::fromLocal8Bit(std::strerror(error));
    }
    return std::nullopt;
}

qint64 PipeWriter::taken() const
{
    // FIONREAD on the write end gives the bytes still lying in the pipe; e.g. 500 written with 120
    // unread means 380 taken.
    int unread = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &unread) != 0)
        return m_written;
    return m_written - unread;
}

bool PipeWriter::hasReader() const
{
    if (m_fd < 0)
        return true;
    // With no events asked for, only the conditions that are always reported come back: on the write
    // end of a pipe, POLLERR means that no read end is left.
    pollfd look {m_fd, 0, 0};
    if (::poll(&look, 1, 0) < 0)
        return true;
    return !(look.revents & POLLERR);
}

int PipeWriter::flush()
{
    while (!m_queue.empty()) {
        const QByteArray &head = m_queue.front();
        const ssize_t n = ::write(m_fd, head.constData() + m_headWritten, head.size() - m_headWritten);
        if (n < 0) {
            // An interrupted write is retried; EAGAIN means the pipe is full, so the remainder
            // waits for the notifier to report it writable.
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            return errno;
        }
        m_headWritten += n;
        m_written += n;
        if (m_headWritten == head.size()) {
            m_queue.pop_front();
            m_headWritten = 0;
        }
    }
    m_notifier->setEnabled(!m_queue.empty());
    return 0;
}

void PipeWriter::flushWhenWritable()
{
    if (m_fd < 0 || m_halted)
        return;
    if (const int error = flush()) {
        halt();
        m_onError(QString::fromLocal8Bit(std::strerror(error)));
    }
}

void PipeWriter::halt()
{
    m_halted = true;
    m_notifier->setEnabled(false);
    m_queue.clear();
    m_headWritten = 0;
}

void PipeWriter::close()
{
    if (m_fd < 0)
        return;
    halt();
    ::close(m_fd);
    m_fd = -1;
}
