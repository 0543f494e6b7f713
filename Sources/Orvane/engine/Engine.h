#pragma once

#include "Arg.h"
#include "AudioLevels.h"
#include "BridgeEvent.h"
#include "CancelResult.h"
#include "ClipClosed.h"
#include "ClipInfo.h"
#include "ConvertResult.h"
#include "FrameSlot.h"
#include "Layout.h"
#include "Pong.h"
#include "ProbeResult.h"
#include "ScanResult.h"
#include "SequenceInfo.h"
#include "SizeEstimate.h"
#include "Validation.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class LineReader;
class PendingReply;
class PipeWriter;
class QProcess;

// The client of one engine child process. Lives on the main thread, like every caller of it, which is its
// only synchronisation. It owns at most one child, started by its first request; after stop() (or once the
// child's output has ended) the next request starts a new one, and request ids go on counting from where
// they were. Requests are pipelined: each writes its line at once and waits for the reply with its id,
// which may come in any order; nothing has a time-out. A request fails with EngineError (notFound, failed,
// closed), PlatformError (launching or writing to the child) or DecodeError (a reply that does not match
// its record). A waiting request is not withdrawn when the task awaiting it goes away. A child that ends
// (or can no longer be written to) without stop() having been asked for is announced by
// stoppedUnexpectedly(), so that an owner can start a fresh one without waiting for its next request.
//
// A child that ended before it read a request does not fail that request: a child found ended (not yet
// noticed) before the write is let go of first, and a request whose line the child never took out of its
// pipe, not even in part (the write refused at once, or the line still unread when the end is noticed),
// goes on to a fresh child under the same id, after the requests made by the handler of
// stoppedUnexpectedly(). Each request moves on once; one whose fresh child fails it as well fails as any
// other. A request that speaks to what its child held (cancel, player_frame, player_audio,
// player_close) never moves on: it fails with its child.
class Engine : public QObject
{
    Q_OBJECT

public:
    using EventHandler = std::function<void(const BridgeEvent &event)>;
    // Finds the engine's pieces; throws EngineError::notFound.
    using Locator = std::function<Layout()>;

    explicit Engine(QObject *parent = nullptr);
    // A client that finds its engine with `locate` in place of Layout::resolve().
    explicit Engine(Locator locate, QObject *parent = nullptr);
    // Terminates a held child as stop() does.
    ~Engine() override;

    // Installs the single event handler, replacing any earlier one; stop() keeps it. It is called on the
    // main thread, once per accepted event line, in the order the lines arrived.
    void onEvent(EventHandler handler);

    // Makes sure a child runs: discovery, then launch. Requests call it themselves.
    void start();

    // Releases the child (its input closed, SIGTERM, SIGKILL when still alive after 2 seconds, always
    // reaped, never waited for here) and fails every waiting request with EngineError::closed. Does
    // nothing on an idle client; never fails.
    void stop();
    // stop(), then completes once the released child has ended and been reaped, which SIGKILL bounds
    // to about 2 seconds. For an owner that ends the process next and must leave no child behind.
    QCoro::Task<> stopAndReap();

    // What the last start found (set before its launch; kept after a failed launch and after stop()).
    std::optional<Layout> layout() const { return m_layout; }

    QCoro::Task<Pong> ping();
    QCoro::Task<SizeEstimate>
    estimate(QString format, QString standard, qint64 frames, double sourceFps, bool hasKey);
    QCoro::Task<ProbeResult> probe();
    QCoro::Task<ScanResult> scan(QStringList paths, QString current);
    QCoro::Task<SequenceInfo> sequences(QString in);
    QCoro::Task<Validation> validate(QString mode, QString destination, QStringList values);
    QCoro::Task<ConvertResult> convert(ArgMap job);
    QCoro::Task<CancelResult> cancel();
    QCoro::Task<ClipInfo> playerOpen(QString path, qint64 slotCount);
    QCoro::Task<FrameSlot> playerFrame(qint64 index, qint64 slot);
    QCoro::Task<AudioLevels> playerAudio();
    QCoro::Task<ClipClosed> playerClose();

    // Writes one request and gives the whole reply line that carries its id, undecoded.
    QCoro::Task<QByteArray> sendLine(QString cmd, ArgMap args);

signals:
    // The child went away on its own (killed, crashed, its input pipe broken). Emitted once per child,
    // after the client has let go of it (a request made from the handler starts a fresh one) and before
    // the requests that waited on it see their failure.
    void stoppedUnexpectedly();

private:
    template<typename Record>
    QCoro::Task<Record> send(QString cmd, ArgMap args = {});

    // A request waiting for its reply: its line, and where that went.
    struct Waiting
    {
        std::shared_ptr<PendingReply> reply;
        QByteArray line;
        bool movable = true;
        bool moved = false;
        // The child its line was written to (numbered by launch), and where the line starts in that
        // child's input.
        quint64 child = 0;
        qint64 start = 0;
    };

    // Everything of a request up to its wait: start, id, registration, write.
    std::shared_ptr<PendingReply> submit(const QString &cmd, const ArgMap &args);
    // Writes a waiting request's line to the current child.
    void post(qint64 id);
    // Writes a waiting request's line to a fresh child (the current one, when one was started since its
    // own went away).
    void moveOn(qint64 id);
    void launch(const Layout &layout);
    void dispatch(const QByteArray &line);
    // Whether the held child has ended while nothing has noticed it yet.
    bool childHasEnded() const;
    // Lets go of a child that went away on its own (`writeError`: a write to it failed), says so, and
    // moves on or fails the requests that waited on it.
    void lostChild(const std::optional<QString> &writeError = std::nullopt);

    Locator m_locate;
    // Guarded: the process object belongs to the application object, which deletes it at exit.
    QPointer<QProcess> m_process;
    PipeWriter *m_input = nullptr;
    LineReader *m_reader = nullptr;
    qint64 m_nextId = 1;
    // The number of the held child (or of the last one), counted per launch.
    quint64 m_child = 0;
    std::optional<Layout> m_layout;
    std::map<qint64, Waiting> m_pending;
    EventHandler m_events;
};
