#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class Engine;
class Report;

// Groups 2 to 4 of the battery: one validation whose answer is known, the same validation eight times at
// once, and ten validations of two kinds at once, all on the battery's one engine client. The last two
// show that the client hands every reply to the request that asked for it.
class ValidationChecks
{
public:
    // The destination every validation of the battery names.
    static QString destination() { return QStringLiteral("/tmp/nowhere"); }

    // Group 2: writes the codes and the problem count; gives the codes. Throws what the validation throws
    // (the caller's abort rule).
    static QCoro::Task<QStringList> validate(Engine &engine, Report &report);
    // Group 3: gives the number of correct replies and the number gathered.
    static QCoro::Task<QPair<int, int>> concurrent(Engine &engine, Report &report);
    // Group 4: gives the wrong replies, each its request's mode and the names that came back.
    static QCoro::Task<QList<QPair<QString, QStringList>>> interleaved(Engine &engine, Report &report);

private:
    static QCoro::Task<QStringList> knownCodes(Engine *engine);
    static QCoro::Task<QPair<QString, QStringList>> namesOf(Engine *engine, bool sony);
};
