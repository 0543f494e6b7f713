#pragma once

#include "Orvane/engine/ProbeResult.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// What the battery's groups hand to its end: per group a list of failure texts (already printed under the
// group's line), or the counts, codes and flags from which the final list words its entries, and the
// engine's self-description. Filled group by group on the battery's task; read once at the end.
struct Verdicts
{
    // The expected engine values.
    static constexpr qint64 swsHeaderBytes = 512;
    static constexpr qsizetype videoStandardCount = 7;
    static QString engineVersion() { return QStringLiteral("1.11.0"); }
    static QStringList knownCodes()
    {
        return {QStringLiteral("invalid"), QStringLiteral("duplicate"), QStringLiteral("duplicate")};
    }

    std::optional<ProbeResult> probe;
    QStringList validateCodes;
    int concurrentCorrect = 0;
    int concurrentGathered = 0;
    // Each wrong pair: the request's mode and the names that came back.
    QList<QPair<QString, QStringList>> interleavedWrong;
    QStringList nameParity;
    QStringList reorder;
    bool bothEnginesAnswered = false;
    QStringList keyboard;
    QStringList player;
    QStringList formats;
    QStringList audio;
    QStringList versions;
    QStringList writeBeside;
    QStringList freeSpace;
    QStringList sidecar;

    // The final failure list, in its fixed order (neither the run order nor its reverse); empty when
    // nothing failed. The engine values are judged only when a probe record is present.
    QStringList finalList() const;
};
