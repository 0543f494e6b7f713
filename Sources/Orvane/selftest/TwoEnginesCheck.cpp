#include "TwoEnginesCheck.h"
#include "Report.h"

#include <QPointer>

#include <QCoro/QCoroSignal>

#include <memory>
#include <optional>

namespace {

// Whether a probe returned a record; its error is dropped.
QCoro::Task<bool> answered(QCoro::Task<ProbeResult> probe)
{
    try {
        co_await probe;
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Sends both probes at once, awaits both (also when the first gave no answer), records the outcome and
// fires the deadline timer at once so that the waiting group wakes. Touches no client after sending.
QCoro::Task<> prober(Engine *battery,
                     Engine *second,
                     std::shared_ptr<std::optional<bool>> outcome,
                     QPointer<ContinuousTimer> wake)
{
    QCoro::Task<ProbeResult> first = battery->probe();
    QCoro::Task<ProbeResult> other = second->probe();
    const bool firstAnswered = co_await answered(std::move(first));
    const bool otherAnswered = co_await answered(std::move(other));
    *outcome = firstAnswered && otherAnswered;
    if (wake)
        wake->start(std::chrono::nanoseconds(0));
}

} // namespace

QCoro::Task<bool> TwoEnginesCheck::run(Engine &battery,
                                       Engine::Locator locate,
                                       Report &report,
                                       std::chrono::milliseconds limit,
                                       ContinuousTimer::Clock clock)
{
    auto second = std::make_unique<Engine>(std::move(locate));
    auto outcome = std::make_shared<std::optional<bool>>();
    // A machine that sleeps while a probe hangs ends the wait at the deadline's real time on waking.
    ContinuousTimer timer(std::move(clock));
    timer.start(limit);

    // Runs on its own; dropping the task does not end it.
    QCoro::Task<> racing = prober(&battery, second.get(), outcome, &timer);
    if (!outcome->has_value())
        co_await qCoro(&timer, &ContinuousTimer::timeout);
    const bool verdict = outcome->value_or(false);

    report.group(QStringLiteral("two engines"),
                 verdict ? QStringLiteral("both answered") : QStringLiteral("HUNG or failed"));
    co_await second->stopAndReap();
    co_return verdict;
}
