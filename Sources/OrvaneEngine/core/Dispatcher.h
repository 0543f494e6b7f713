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
    // The last word of the way out: waits, at most until `deadline`, until every request handed to a
    // worker (a conversion included) has been answered; answers those still running with an error;
    // and closes the output in the same step, so every request read gets exactly its one reply and
    // nothing follows. Only after this returns may the process end.
    void answerPending(Deadline deadline);

private:
    using Command = std::function<QJsonObject(const RequestArgs &)>;

    void runAndReply(qint64 id, const QString &cmd, const QJsonObject &args, const Command &command);
    void startConvert(qint64 id, const QJsonObject &args);
    // Posts a request's work to a worker; its id stays pending until its reply is written.
    void post(WorkerPool &worker, qint64 id, std::function<void()> job);
    // Writes the reply of a request handed to a worker, unless the way out has answered it already.
    // Whoever holds m_mutex owns the pending ids: the worker writes its reply under it, and the way
    // out answers what is left under it, so the two can never both answer, or both miss, one id.
    void answer(qint64 id, const QJsonObject &line);

    std::mutex m_mutex;
    std::condition_variable m_answered;
    std::multiset<qint64> m_pending; // handed to a worker, not yet answered
    StdoutEventSink m_events;
    PlayerService m_player;
    ConvertWorker m_convert;
    WorkerPool m_quick;
    WorkerPool m_pool;
    WorkerPool m_playerWorker;
};
