#pragma once

#include <QStringList>

#include <QCoro/QCoroTask>

class Engine;
class Report;

// Group 5 of the battery: the application's predicted output names against the engine's, for every
// format with a validation mode and a fixed set of typed texts that mixes valid, invalid and borderline
// input. One validation per format, one after another.
class NameParityCheck
{
public:
    // Writes the line and the disagreements; gives the disagreements. Throws what a validation throws
    // (the caller's abort rule), before writing anything.
    static QCoro::Task<QStringList> run(Engine &engine, Report &report);
};
