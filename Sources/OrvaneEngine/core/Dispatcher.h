#pragma once

#include "ConvertWorker.h"
#include "StdoutEventSink.h"
#include "WorkerPool.h"
#include "player/PlayerService.h"

#include <QByteArray>
#include <QJsonObject>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

class RequestArgs;

// Routes each request line to where it runs, and makes sure every request with an integer "id" gets
// exactly one reply. Lives on the reader thread; never does long work there:
// - "ping" and "cancel" are answered on the spot;
// - "validate", "estimate" and "probe" run on a small quick pool, so they are answered at once even
//   while slow scans are busy;
// - "scan" and "sequences_in" run on the general pool;
// - the four player commands run on one serial worker, in arrival order, against one PlayerService;
// - "convert" runs on the convert worker, one at a time.
class Dispatcher
{
public:
    Dispatcher();
    ~Dispatcher();

    using Deadline = std::chrono::steady_clock::time_point;

    void handleLine(QByteArray line);
    // Cancels a running conversion and waits, at most until `deadline`, for it to stop (it removes its
    // partial output on the way).
    void stopConversion(Deadline deadline);
    // Waits, at most until `deadline`, until every request handed to a worker (a conversion included)
    // has been answered, then answers those still running with an error, so every request read gets
    // its one reply.
    void answerPending(Deadline deadline);

private:
    using Command = std::function<QJsonObject(const RequestArgs &)>;

    void runAndReply(qint64 id, const QString &cmd, const QJsonObject &args, const Command &command);
    void startConvert(qint64 id, const QJsonObject &args);
    // Posts a request's work to a worker; its id stays pending until its reply is written.
    void post(WorkerPool &worker, qint64 id, std::function<void()> job);
    // Takes the right to answer `id` (false when the way out already answered it); every taken
    // right is given back with replied() once the reply is written.
    bool claim(qint64 id);
    void replied();

    std::mutex m_mutex;
    std::condition_variable m_answered;
    std::multiset<qint64> m_pending; // handed to a worker, not yet claimed
    int m_replying = 0; // claimed, reply not yet written
    StdoutEventSink m_events;
    PlayerService m_player;
    ConvertWorker m_convert;
    WorkerPool m_quick;
    WorkerPool m_pool;
    WorkerPool m_playerWorker;
};
