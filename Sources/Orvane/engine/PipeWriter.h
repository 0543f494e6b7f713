#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

class QSocketNotifier;

// The write end of the engine child's standard-input pipe, owned and made non-blocking here. Lines go
// out whole and in order; what the pipe does not take at once waits and follows when the pipe is
// writable again, so the main thread never blocks on a busy child. Lives on the main thread.
//
// The bytes of all lines form one stream: a line's place in it is accepted() just before its write. Once
// nobody can read the pipe any more (hasReader() is false), taken() tells exactly how much of the stream
// its reader took out, so that a line that starts at or after that point is known never to have been
// read, not even in part.
//
// The owner releases a writer with close() and deleteLater(), also from inside its error handler.
class PipeWriter : public QObject
{
    Q_OBJECT

public:
    // Told, once, the platform's message when a write that had to wait fails. The writer has halted by
    // then; the pipe is still open.
    using ErrorHandler = std::function<void(const QString &message)>;

    PipeWriter(int fd, ErrorHandler onError);
    ~PipeWriter() override;

    // Writes a line. When the pipe refuses it at once, returns the platform's message and the writer
    // halts; a line that has to wait for earlier ones always goes on waiting.
    std::optional<QString> write(const QByteArray &line);
    // Bytes of the stream handed to write() so far: where the next line starts.
    qint64 accepted() const { return m_accepted; }
    // Bytes of the stream that went into the pipe.
    qint64 written() const { return m_written; }
    // Bytes of the stream that the pipe's reader took out of it: what went in less what still lies in
    // the pipe. All that went in while the pipe is closed or cannot say.
    qint64 taken() const;
    // Whether some process may still read the pipe (holds its read end). True while that cannot be told.
    bool hasReader() const;

    // Closes the pipe (the child reads the end of its input); lines still waiting are dropped.
    void close();
    bool isClosed() const { return m_fd < 0; }

private:
    // Writes nothing more: lines still waiting are dropped, while the pipe stays open so that taken()
    // can still be asked.
    void halt();
    // Writes what the pipe takes; returns errno of a failed write, or 0.
    int flush();
    void flushWhenWritable();

    int m_fd;
    ErrorHandler m_onError;
    // The lines still to go, the first of them perhaps in part: the bytes from m_written on.
    std::deque<QByteArray> m_queue;
    qsizetype m_headWritten = 0;
    qint64 m_accepted = 0;
    qint64 m_written = 0;
    bool m_halted = false;
    QSocketNotifier *m_notifier = nullptr;
};
