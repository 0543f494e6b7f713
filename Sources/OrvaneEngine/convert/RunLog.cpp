/*
 * Writes one run's lines to a new file made in a destination folder held open by descriptor, and
 * can also send each line as a "log" event. The constructors open the folder. begin() takes the
 * first free numbered name, writes the heading and settings, and removes the file if that first
 * write fails. note() and say() begin the file on first use, then append timestamped lines through
 * write(), which refuses everything after its first failed or short write. finish() adds a closing
 * blank line and closes the file; failure() turns the last recorded errno into text.
 */
#include "RunLog.h"

#include "core/EventSink.h"

#include <QFile>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The delegated constructor opens the folder first. The events, heading and settings set here
// replace its check heading before begin() runs, so a run's file is made at construction.
RunLog::RunLog(EventSink &events, const QString &dest, const QStringList &settings)
    : RunLog(dest)
{
    m_events = &events;
    m_heading = QStringLiteral("Orvane conversion run started %1");
    m_settings = settings;
    begin();
}

RunLog::RunLog(const QString &dest)
    : m_started(QDateTime::currentDateTime())
    , m_heading(QStringLiteral("Orvane check of the output names %1"))
{
    // O_PATH holds the folder only for openat and unlinkat. When it cannot be opened, m_error
    // keeps the reason, begin() makes nothing, and every later write returns false.
    m_dirFd = ::open(QFile::encodeName(dest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0)
        m_error = errno;
}

RunLog::~RunLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

QString RunLog::fileName(const QDateTime &started, int64_t n)
{
    const QString stamp = started.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (n <= 1)
        return QStringLiteral("Orvane_Log_%1.txt").arg(stamp);
    // Each width follows the largest number of the width before it, so that longer numbers sort after
    // shorter ones: _02 … _99, _99_100 … _99_999, _99_999_1000 …
    const QString digits = QString::number(n);
    QString counter;
    // Example: n = 1234 has 4 digits, so widths 2 and 3 add "99_" and "999_", giving
    // "99_999_1234". n = 7 gives just "07".
    for (qsizetype width = 2; width < digits.size(); ++width)
        counter += QString(width, u'9') + u'_';
    counter += digits.rightJustified(2, u'0');
    return QStringLiteral("Orvane_Log_%1_%2.txt").arg(stamp, counter);
}

void RunLog::begin()
{
    // Set before any check, so a later note() never tries begin() again after a failure.
    m_begun = true;
    if (m_dirFd < 0)
        return;
    QByteArray name;
    // Every name of the second may be taken: the numbers go on until one is free.
    for (int64_t n = 1; m_fd < 0; ++n) {
        name = QFile::encodeName(fileName(m_started, n));
        m_fd = ::openat(
            m_dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST) {
            m_error = errno;
            return;
        }
    }
    QString text = m_heading.arg(m_started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) + u'\n';
    for (const QString &setting : m_settings)
        text += QStringLiteral("  ") + setting + u'\n';
    text += u'\n';
    // write() refuses while m_whole is false, so it must be set before the heading goes out.
    m_whole = true;
    if (!write(text.toUtf8())) {
        // A full disk: no empty or cut log stays behind.
        ::unlinkat(m_dirFd, name.constData(), 0);
        ::close(m_fd);
        m_fd = -1;
    }
}

// ::write may take only part of the bytes, so this loops until all are out, retrying on EINTR and
// treating a zero-byte write as ENOSPC. Once it fails, m_whole stays false and no later line is
// appended after the gap.
bool RunLog::write(const QByteArray &bytes)
{
    if (m_fd < 0 || !m_whole)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : ENOSPC;
            m_whole = false;
            return false;
        }
        done += n;
    }
    return true;
}

bool RunLog::say(const QString &line)
{
    // The line is written before the event is sent, and the event still goes out when the write
    // failed.
    const bool written = note(line);
    if (m_events)
        m_events->emitEvent(
            QJsonObject {{QStringLiteral("event"), QStringLiteral("log")}, {QStringLiteral("line"), line}});
    return written;
}

bool RunLog::note(const QString &line)
{
    if (!m_begun)
        begin();
    return write(
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz  ")) + line + u'\n')
            .toUtf8());
}

bool RunLog::finish()
{
    // A check's log that never began counts as whole; otherwise the closing blank line and every
    // earlier write must have succeeded.
    const bool whole = !m_begun || (write(QByteArrayLiteral("\n")) && m_whole);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    return whole;
}

QString RunLog::failure() const
{
    // Reports the last errno recorded, whether from opening the folder, creating the file or
    // writing.
    return m_error != 0 ? QString::fromLocal8Bit(std::strerror(m_error)) : QString();
}
