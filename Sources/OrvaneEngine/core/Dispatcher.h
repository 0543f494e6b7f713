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

    void handleLine(QByteArray line);
    // Cancels a running conversion and waits a moment for it to remove its partial output.
    void stopConversion();
    // Waits, at most `limit`, until every request handed to a worker has been answered.
    void waitForAnswers(std::chrono::milliseconds limit);

private:
    using Command = std::function<QJsonObject(const RequestArgs &)>;

    static void runAndReply(qint64 id, const QString &cmd, const QJsonObject &args, const Command &command);
    void startConvert(qint64 id, const QJsonObject &args);
    // Posts a request's work to a worker, counted until its reply is written.
    void post(WorkerPool &worker, std::function<void()> job);

    std::mutex m_mutex;
    std::condition_variable m_answered;
    int m_inFlight = 0;
    StdoutEventSink m_events;
    PlayerService m_player;
    ConvertWorker m_convert;
    WorkerPool m_quick;
    WorkerPool m_pool;
    WorkerPool m_playerWorker;
};
