/*
 * Checks that the application's output-name preview matches the names the engine gives back from
 * validation. For each format with a bespoke mode it sends all its typed texts in one validate
 * call. It then compares each text's predicted name with the engine name at the same index and
 * writes one line per disagreement.
 */
#include "NameParityCheck.h"
#include "Report.h"
#include "ValidationChecks.h"

#include "Orvane/engine/Engine.h"
#include "Orvane/engine/OutputFormat.h"

namespace {

// A format and the raw texts checked against it, in the order the engine is given them.
struct Case
{
    OutputFormat format;
    QStringList raws;
};

const QList<Case> &cases()
{
    static const QList<Case> table {
        {OutputFormat::kahunaSWS,
         {QStringLiteral("1"),
          QStringLiteral("42"),
          QStringLiteral("9999"),
          QStringLiteral("0"),
          QStringLiteral("10000"),
          QString(),
          QStringLiteral("abc"),
          QStringLiteral(" 7 ")}},
        {OutputFormat::kframeEIF,
         {QStringLiteral("1"),
          QStringLiteral("42"),
          QStringLiteral("9999"),
          QStringLiteral("0"),
          QStringLiteral("10000"),
          QString(),
          QStringLiteral("abc")}},
        {OutputFormat::sonyTGA,
         {QStringLiteral("WIPE"),
          QStringLiteral("wipe"),
          QStringLiteral("WIP"),
          QStringLiteral("WIPES"),
          QString(),
          QStringLiteral("WI-E"),
          QStringLiteral("1234")}},
        {OutputFormat::quicktime,
         {QString(), QStringLiteral("promo"), QStringLiteral("promo.mov"), QStringLiteral("a/b")}},
    };
    return table;
}

} // namespace

QCoro::Task<QStringList> NameParityCheck::run(Engine &engine, Report &report)
{
    const QString quote = QStringLiteral("\"");
    QStringList disagreements;
    for (const Case &c : cases()) {
        const auto mode = c.format.bespokeMode();
        // Formats without a bespoke mode are not validated and add no disagreements.
        if (!mode)
            continue;
        const Validation validation
            = co_await engine.validate(*mode, ValidationChecks::destination(), c.raws);
        for (qsizetype i = 0; i < c.raws.size(); ++i) {
            // The prediction uses SOURCE as the source name for every text.
            const QString predicted = c.format.previewName(c.raws.at(i), QStringLiteral("SOURCE"));
            // When the engine gives back fewer names than texts, each missing one compares as an
            // empty string.
            const QString engineName = i < validation.names.size() ? validation.names.at(i) : QString();
            if (predicted == engineName)
                continue;
            // Each line reads like <format> "abc": predicted="…" engine="…", with the texts placed
            // between quotes unescaped.
            disagreements << c.format.rawValue() + QStringLiteral(" ") + quote + c.raws.at(i) + quote
                                 + QStringLiteral(": predicted=") + quote + predicted + quote
                                 + QStringLiteral(" engine=") + quote + engineName + quote;
        }
    }
    report.group(QStringLiteral("name parity"),
                 disagreements.isEmpty()
                     ? QStringLiteral("agrees with the engine")
                     : QString::number(disagreements.size()) + QStringLiteral(" DISAGREEMENTS"));
    report.details(disagreements);
    co_return disagreements;
}
