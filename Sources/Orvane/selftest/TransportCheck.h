#pragma once

#include <QCoro/QCoroTask>

class Engine;
class Report;

// Group 10 of the battery: what one request costs on the line protocol, measured with "ping": the
// median of five round trips one after another, and eight pings at once shared out over the eight.
// Reports only; no timing and no failed ping fails the run.
class TransportCheck
{
public:
    static QCoro::Task<> run(Engine &engine, Report &report);

private:
    static QCoro::Task<> ping(Engine *engine);
};
