/*
 * Times pings against the engine: five awaited one after another, then eight started together and
 * gathered, and writes the median round trip and each ping's share of the batch time as one report
 * line.
 */
#include "TransportCheck.h"
#include "Gather.h"
#include "Report.h"

#include "Orvane/engine/Engine.h"

#include <QElapsedTimer>

namespace {

constexpr int sequentialPings = 5;
constexpr int pingsAtOnce = 8;

double millisecondsSince(const QElapsedTimer &clock)
{
    // Nanoseconds to milliseconds, e.g. 2,500,000 ns gives 2.5.
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

QCoro::Task<> TransportCheck::ping(Engine *engine)
{
    try {
        co_await engine->ping();
    } catch (...) {
        // Timed like an answer; a failed ping is no failure of this group.
    }
}

QCoro::Task<> TransportCheck::run(Engine &engine, Report &report)
{
    QList<double> roundTrips;
    for (int i = 0; i < sequentialPings; ++i) {
        QElapsedTimer clock;
        clock.start();
        co_await ping(&engine);
        roundTrips << millisecondsSince(clock);
    }

    QElapsedTimer batch;
    batch.start();
    std::vector<QCoro::Task<>> children;
    for (int i = 0; i < pingsAtOnce; ++i)
        children.push_back(ping(&engine));
    co_await Gather::all(std::move(children));
    // The batch's wall time is split evenly, e.g. 16 ms for eight pings prints as 2.00 ms each.
    const double each = millisecondsSince(batch) / pingsAtOnce;

    // The median of five sorted round trips is the third smallest, so one slow first ping does not
    // move it.
    report.group(QStringLiteral("transport"),
                 QStringLiteral("one round trip ") + Report::fixed(Report::median(roundTrips), 2)
                     + QStringLiteral(" ms, %1 at once ").arg(pingsAtOnce) + Report::fixed(each, 2)
                     + QStringLiteral(" ms each"));
}
