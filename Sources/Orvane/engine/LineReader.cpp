#include "LineReader.h"

#include <QProcess>
#include <QStringDecoder>

namespace {

bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

} // namespace

LineReader::LineReader(QProcess *process, LineHandler onLine, EndHandler onEnd)
    : LineReader(std::move(onLine), std::move(onEnd))
{
    m_process = process;
    connect(process, &QProcess::readyReadStandardOutput, this, &LineReader::readAvailable);
    // Whichever comes first: the output pipe closing, or the child's exit (after its last output
    // has been read).
    connect(process, &QProcess::readChannelFinished, this, &LineReader::end);
    connect(process, &QProcess::finished, this, &LineReader::end);
}

LineReader::LineReader(LineHandler onLine, EndHandler onEnd)
    : m_onLine(std::move(onLine))
    , m_onEnd(std::move(onEnd))
{ }

void LineReader::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_process)
        disconnect(m_process, nullptr, this, nullptr);
    m_pending.clear();
    m_consumed = 0;
    m_scanned = 0;
}

void LineReader::readAvailable()
{
    if (!m_closed && m_process)
        feed(m_process->readAllStandardOutput());
}

void LineReader::feed(const QByteArray &bytes)
{
    if (m_closed)
        return;
    m_pending.append(bytes);

    // The read position lives in members, not locals: a line handler that runs a nested event loop
    // makes this reader feed again before it returns, and both calls must see one state. That loop may
    // also delete the reader (its owner went away): the handler is called through a copy, and the
    // reader is not touched again once it is gone.
    const QPointer<LineReader> alive(this);
    const LineHandler onLine = m_onLine;
    for (;;) {
        const qsizetype lf = m_pending.indexOf('\n', std::max(m_consumed, m_scanned));
        if (lf < 0)
            break;
        const QByteArray line = m_pending.mid(m_consumed, lf - m_consumed);
        m_consumed = lf + 1;
        m_scanned = m_consumed;
        if (line.isEmpty() || !isValidUtf8(line))
            continue;
        onLine(line);
        if (!alive || m_closed)
            return;
    }
    m_pending.remove(0, m_consumed);
    m_consumed = 0;
    m_scanned = m_pending.size();
}

void LineReader::end()
{
    if (m_closed)
        return;
    const QPointer<LineReader> alive(this);
    // Also hands on complete lines still held back by a line handler that runs a nested event loop.
    feed(m_process ? m_process->readAllStandardOutput() : QByteArray());
    if (!alive || m_closed)
        return;
    close();
    m_onEnd();
}
