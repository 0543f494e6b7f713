#pragma once

#include <QByteArray>
#include <QList>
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
// The owner releases a writer with close() and deleteLater(), also from inside its error handler.
class PipeWriter : public QObject
{
    Q_OBJECT

public:
    // Told, once, the requests whose lines could not be written completely and the platform's message,
    // when a write that had to wait fails. The pipe is closed by then.
    using ErrorHandler = std::function<void(const QList<qint64> &ids, const QString &message)>;

    PipeWriter(int fd, ErrorHandler onError);
    ~PipeWriter() override;

    // Writes request `id`'s line. When the pipe refuses it at once, returns the platform's message and
    // the pipe is closed; a line that has to wait for earlier ones always goes on waiting.
    std::optional<QString> write(qint64 id, const QByteArray &line);
    // Closes the pipe (the child reads the end of its input); lines still waiting are dropped.
    void close();
    bool isClosed() const { return m_fd < 0; }

private:
    struct Outgoing
    {
        qint64 id;
        QByteArray bytes;
        qsizetype written = 0;
    };

    // Writes what the pipe takes; returns errno of a failed write, or 0.
    int flush();
    void flushWhenWritable();

    int m_fd;
    ErrorHandler m_onError;
    std::deque<Outgoing> m_queue;
    QSocketNotifier *m_notifier = nullptr;
};
