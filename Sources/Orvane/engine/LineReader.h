#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>

class QProcess;

// Cuts the engine child's standard output into lines. Lives on the main thread beside the process it
// reads. Each complete, non-empty line of valid UTF-8 is handed on without its line feed (a carriage
// return before the line feed stays in the line); then, once, the end of the output. A last piece
// without a line feed is dropped when the output ends. Lines have no length limit.
//
// The owner releases a reader with close() and deleteLater(): a callback may release the reader (or its
// owner) while the reader is still handing on the lines of one read.
class LineReader : public QObject
{
    Q_OBJECT

public:
    using LineHandler = std::function<void(const QByteArray &line)>;
    using EndHandler = std::function<void()>;

    // Starts reading the process's standard output at once.
    LineReader(QProcess *process, LineHandler onLine, EndHandler onEnd);
    // A reader fed by hand (feed() and end()).
    LineReader(LineHandler onLine, EndHandler onEnd);

    // After this no line and no end are handed on.
    void close();
    bool isClosed() const { return m_closed; }

    void feed(const QByteArray &bytes);
    void end();

private:
    void readAvailable();

    QPointer<QProcess> m_process;
    LineHandler m_onLine;
    EndHandler m_onEnd;
    QByteArray m_pending;
    // Bytes at the front of m_pending already cut into lines and handed on.
    qsizetype m_consumed = 0;
    // Bytes of m_pending already searched for a line feed.
    qsizetype m_scanned = 0;
    bool m_closed = false;
};
