/*
 * Handles the scan command. Each dropped path goes through ScanCollector, and the items it accepts
 * are returned as JSON together with the input type the whole list now has. combinedInputType
 * merges two sets of kinds: those already in the list, recovered from the client's current input
 * type by kindsOf, and those just scanned. The result is the same whatever order the drops came
 * in. Rejected paths either fail the command or come back as skipped entries.
 */
#include "Scan.h"

#include "ScanCollector.h"
#include "core/CommandError.h"
#include "core/RequestArgs.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {
const QString sws = QStringLiteral("sws");
const QString eif = QStringLiteral("eif");
const QString clip = QStringLiteral("clip");
const QString still = QStringLiteral("still");
const QString sequence = QStringLiteral("sequence");

// Gives the kinds an input type name implies; an unknown or empty name implies none.
QSet<QString> kindsOf(const QString &inputType)
{
    if (inputType == QLatin1String("from_sws"))
        return {sws};
    if (inputType == QLatin1String("from_eif"))
        return {eif};
    if (inputType == QLatin1String("mixed_eif_sws"))
        return {sws, eif};
    if (inputType == QLatin1String("mov_only"))
        return {clip};
    if (inputType == QLatin1String("to_sws_only"))
        return {still};
    if (inputType == QLatin1String("to_desk"))
        return {clip, still, sequence};
    return {};
}

// The first line of a reason, for a one-line status text.
QString oneLineReason(const QString &reason)
{
    // A reason without a line break is only trimmed.
    return reason.section(u'\n', 0, 0).trimmed();
}
} // namespace

QString Commands::combinedInputType(const QString &current, const QSet<QString> &kinds)
{
    // For example, mov_only plus a scanned still gives {clip, still}, hence to_desk; from_sws plus
    // a clip mixes both sides and gives mixed_error.
    const QSet<QString> all = kindsOf(current) | kinds;
    // With no known kinds on either side the current type is passed back unchanged, even when it
    // is an unknown name.
    if (all.isEmpty())
        return current;
    const bool readSide = all.contains(sws) || all.contains(eif);
    const bool writeSide = all.contains(clip) || all.contains(still) || all.contains(sequence);
    if (readSide && writeSide)
        return QStringLiteral("mixed_error");
    if (readSide) {
        if (all.contains(sws) && all.contains(eif))
            return QStringLiteral("mixed_eif_sws");
        return all.contains(sws) ? QStringLiteral("from_sws") : QStringLiteral("from_eif");
    }
    if (all == QSet<QString> {clip})
        return QStringLiteral("mov_only");
    if (all == QSet<QString> {still})
        return QStringLiteral("to_sws_only");
    return QStringLiteral("to_desk");
}

QJsonObject Commands::scan(const RequestArgs &args)
{
    const QStringList paths = args.strings({QStringLiteral("paths")});
    const QString current = args.optionalString(QStringLiteral("current")).value_or(QString());
    for (const QString &path : paths)
        args.requireAbsolute(QStringLiteral("paths"), path);

    ScanCollector collector;
    QStringList unusable;
    for (const QString &path : paths) {
        // A rejected path is named by its file name, or by the whole path when the file name is
        // empty, as for a path ending in a slash.
        if (!collector.add(path))
            unusable.append(QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName());
    }

    // Nothing usable in a drop on an empty list is an error the empty list shows; with rows already
    // listed, a stray file must not block the batch.
    if (collector.items().isEmpty() && !paths.isEmpty() && current.isEmpty()) {
        // Three rejected files give, for example, "Nothing there can be converted: a.txt (and 2
        // more)." followed by the collector's first reason.
        QString text = QStringLiteral("Nothing there can be converted: %1").arg(unusable.value(0));
        if (unusable.size() > 1)
            text += QStringLiteral(" (and %1 more)").arg(unusable.size() - 1);
        text += u'.';
        if (!collector.firstReason().isEmpty())
            text += u' ' + collector.firstReason();
        throw CommandError(text);
    }

    QJsonArray items;
    QSet<QString> kinds;
    bool hasAudio = false;
    bool hasTgaSeq = false;
    for (const Item &item : collector.items()) {
        items.append(item.toJson());
        kinds.insert(Item::rawValue(item.kind));
        // hasAudio and hasTgaSeq turn true as soon as any one item has audio or is a sequence.
        hasAudio = hasAudio || item.hasAudio;
        hasTgaSeq = hasTgaSeq || item.kind == Item::Kind::sequence;
    }
    QJsonObject result {{QStringLiteral("items"), items},
                        {QStringLiteral("inputType"), combinedInputType(current, kinds)},
                        {QStringLiteral("hasAudio"), hasAudio},
                        {QStringLiteral("hasTgaSeq"), hasTgaSeq}};
    // What could not be used is told to the client, not only noted on standard error, so that no
    // dropped file goes missing without a word.
    if (!collector.skipped().isEmpty()) {
        QJsonArray skipped;
        for (const ScanCollector::Skipped &skip : collector.skipped())
            skipped.append(QJsonObject {{QStringLiteral("path"), skip.path},
                                        {QStringLiteral("reason"), oneLineReason(skip.reason)}});
        // The skipped key appears only when something was skipped, with each reason cut to its
        // first line.
        result.insert(QStringLiteral("skipped"), skipped);
    }
    return result;
}
