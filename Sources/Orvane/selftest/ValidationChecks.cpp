/*
 * Runs validations on one engine client: one awaited alone, eight identical ones started at once,
 * and ten alternating between two modes. Started children are collected with Gather::asFinished,
 * and each reply is compared with a fixed expectation, wrong ones written as detail lines. Only
 * validate() lets an engine error out; the gathered children turn errors into replies that fail
 * the comparison.
 */
#include "ValidationChecks.h"
#include "Gather.h"
#include "Report.h"
#include "Verdicts.h"

#include "Orvane/engine/Engine.h"

#include <QSet>

namespace {

// Sent by validate() and by every concurrent child; the reply expected is Verdicts::knownCodes().
const QStringList knownValues {QStringLiteral("WIP"), QStringLiteral("WIPE"), QStringLiteral("WIPE")};
const QStringList sonyValues {QStringLiteral("WIPE"), QStringLiteral("STNG")};
// Sony names must come back equal to the values sent; sws names are the values followed by ".SWS".
const QStringList sonyNames = sonyValues;
const QStringList swsValues {QStringLiteral("1"), QStringLiteral("2")};
const QStringList swsNames {QStringLiteral("1.SWS"), QStringLiteral("2.SWS")};

constexpr int concurrentChildren = 8;
constexpr int interleavedChildren = 10;

} // namespace

QCoro::Task<QStringList> ValidationChecks::validate(Engine &engine, Report &report)
{
    const Validation validation
        = co_await engine.validate(QStringLiteral("sony"), destination(), knownValues);
    report.group(QStringLiteral("validate"),
                 QStringLiteral("codes=") + Report::listForm(validation.codes) + QStringLiteral("  problems=")
                     + QString::number(validation.problems.size()));
    co_return validation.codes;
}

QCoro::Task<QStringList> ValidationChecks::knownCodes(Engine *engine)
{
    try {
        co_return (co_await engine->validate(QStringLiteral("sony"), destination(), knownValues)).codes;
    } catch (...) {
        // A thrown validation becomes a code list that never equals the expected one, so it counts
        // as incorrect instead of ending the group.
        co_return QStringList {QStringLiteral("THREW")};
    }
}

QCoro::Task<QPair<int, int>> ValidationChecks::concurrent(Engine &engine, Report &report)
{
    std::vector<QCoro::Task<QStringList>> children;
    for (int i = 0; i < concurrentChildren; ++i)
        children.push_back(knownCodes(&engine));
    const QList<QStringList> gathered = co_await Gather::asFinished(std::move(children));

    const QStringList expected = Verdicts::knownCodes();
    int correct = 0;
    QSet<QString> wrong;
    for (const QStringList &codes : gathered) {
        if (codes == expected)
            ++correct;
        else
            wrong.insert(codes.join(QLatin1Char(',')));
    }
    report.group(QStringLiteral("concurrent"),
                 QStringLiteral("%1 of %2 correct").arg(correct).arg(gathered.size()));
    for (const QString &text : std::as_const(wrong))
        report.detail(QStringLiteral("wrong result: [") + text + QLatin1Char(']'));
    co_return qMakePair(correct, int(gathered.size()));
}

QCoro::Task<QPair<QString, QStringList>> ValidationChecks::namesOf(Engine *engine, bool sony)
{
    const QString mode = sony ? QStringLiteral("sony") : QStringLiteral("sws");
    try {
        const Validation validation
            = co_await engine->validate(mode, destination(), sony ? sonyValues : swsValues);
        co_return qMakePair(mode, validation.names);
    } catch (...) {
        // The mode is kept so the reply is judged against its own request's names; the empty list
        // matches neither expectation.
        co_return qMakePair(mode, QStringList());
    }
}

QCoro::Task<QList<QPair<QString, QStringList>>> ValidationChecks::interleaved(Engine &engine, Report &report)
{
    std::vector<QCoro::Task<QPair<QString, QStringList>>> children;
    // Even indexes ask sony and odd ones sws, so the ten children put five requests of each kind
    // in flight together.
    for (int i = 0; i < interleavedChildren; ++i)
        children.push_back(namesOf(&engine, i % 2 == 0));
    const auto gathered = co_await Gather::asFinished(std::move(children));

    QList<QPair<QString, QStringList>> wrong;
    for (const auto &pair : gathered) {
        const QStringList &expected = pair.first == QLatin1String("sony") ? sonyNames : swsNames;
        if (pair.second != expected)
            wrong << pair;
    }
    report.group(QStringLiteral("interleaved"),
                 QStringLiteral("%1 of %2 replies matched their request")
                     .arg(gathered.size() - wrong.size())
                     .arg(gathered.size()));
    for (const auto &pair : std::as_const(wrong))
        report.detail(pair.first + QStringLiteral(" got ") + Report::listForm(pair.second));
    co_return wrong;
}
