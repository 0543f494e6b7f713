#pragma once

#include "Orvane/engine/Engine.h"
#include "Orvane/platform/ContinuousTimer.h"

#include <QCoro/QCoroTask>

#include <chrono>

class Report;

// Group 7 of the battery: a second engine client, with a child of its own, answers a probe while the
// battery's client answers one too, as the player's client does beside the batch window's.
class TwoEnginesCheck
{
public:
    static constexpr std::chrono::milliseconds deadline {25000};

    // Writes the line; gives whether both probes returned before the deadline, which is measured on
    // `clock`, by default one that goes on while the machine sleeps. The second client is
    // stopped and its child reaped before this returns, also when the verdict came from the deadline
    // (which fails its probe if it still waits). A probe of the battery's client that never ends is
    // left behind: the verdict does not wait for it.
    static QCoro::Task<bool> run(Engine &battery,
                                 Engine::Locator locate,
                                 Report &report,
                                 std::chrono::milliseconds limit = deadline,
                                 ContinuousTimer::Clock clock = ContinuousTimer::bootTime);
};
