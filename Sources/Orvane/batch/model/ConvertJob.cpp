/*
 * Builds the arguments of one "convert" request from a job, and turns the run's reply, or its end
 * without one, into the window's closing text. row() and args() shape what is sent. closing()
 * reads a reply, and cutShort() covers a run that got no reply.
 */
#include "ConvertJob.h"
#include "StatusLine.h"

// The typed text goes into "number" as it was typed, with no trimming, and the kind is sent in its
// raw form through Item::rawValue.
ArgTextMap ConvertJob::row(const Item &item, const QString &number)
{
    return {{QStringLiteral("id"), item.id},
            {QStringLiteral("kind"), Item::rawValue(item.kind)},
            {QStringLiteral("path"), item.path},
            {QStringLiteral("name"), item.name},
            {QStringLiteral("number"), number}};
}

ArgMap ConvertJob::args() const
{
    // Each key is sent whatever the format uses, so a format without a naming mode gets "mode" as
    // an empty string.
    return {{QStringLiteral("items"), Arg::items(rows)},
            {QStringLiteral("files"), Arg::dict({})},
            {QStringLiteral("dest"), Arg::string(dest)},
            {QStringLiteral("format"), Arg::string(format)},
            {QStringLiteral("standard"), Arg::string(standard)},
            {QStringLiteral("split"), Arg::boolean(true)},
            {QStringLiteral("ignoreKey"), Arg::boolean(ignoreKey)},
            {QStringLiteral("includeAudio"), Arg::boolean(includeAudio)},
            {QStringLiteral("autoPlay"), Arg::boolean(autoPlay)},
            {QStringLiteral("loopPlay"), Arg::boolean(loopPlay)},
            {QStringLiteral("tgaInterlaced"), Arg::boolean(tgaInterlaced)},
            {QStringLiteral("mode"), Arg::string(mode)},
            {QStringLiteral("inputType"), Arg::string(inputType)},
            {QStringLiteral("movFPS"), Arg::string(movFPS)},
            {QStringLiteral("fieldOrder"), Arg::string(fieldOrder)}};
}

ConvertJob::Closing ConvertJob::closing(const ConvertResult &result, const QString &folderName)
{
    // Missing counts count as zero, so a cancelled reply with no "converted" closes as "Stopped. 0
    // written."
    const qint64 converted = result.converted.value_or(0);
    const qint64 failed = result.failed.value_or(0);
    // An unsupported output comes before cancellation and the counts: it gives a problem and
    // leaves the last log alone.
    if (result.unsupported)
        return {QStringLiteral("%1 output is not wired up yet.").arg(*result.unsupported), std::nullopt};
    if (result.cancelled.value_or(false))
        return {std::nullopt, QStringLiteral("Stopped. %1 written.").arg(converted)};
    // Only a run with no failures names the folder: 3 converted, 0 failed into "Orvane Out" gives
    // "Done. 3 written to Orvane Out."
    if (failed == 0)
        return {std::nullopt, QStringLiteral("Done. %1 written to %2.").arg(converted).arg(folderName)};
    // For example, 3 converted and 2 failed gives "3 written, 2 failed."
    return {std::nullopt, QStringLiteral("%1 written, %2 failed.").arg(converted).arg(failed)};
}

QString ConvertJob::cutShort(const QString &failure, qint64 written, qint64 failed, qint64 notConverted)
{
    // The failure becomes a sentence: an empty one gives the fixed text, and "Engine stopped"
    // gains a full stop, while "Engine stopped!" keeps its own ending.
    QString reason = StatusLine::oneLine(failure);
    if (reason.isEmpty())
        reason = QStringLiteral("The run did not finish.");
    else if (!reason.endsWith(u'.') && !reason.endsWith(u'!') && !reason.endsWith(u'?'))
        reason += u'.';
    // One call for every part: the failure's text may itself hold "%1".
    if (failed == 0)
        return QStringLiteral("Stopped: %1 %2 written, %3 not converted.")
            .arg(reason, QString::number(written), QString::number(notConverted));
    // For example, failure "Engine stopped", 2 written, 1 failed and 4 not converted give
    // "Stopped: Engine stopped. 2 written, 1 failed, 4 not converted."
    return QStringLiteral("Stopped: %1 %2 written, %3 failed, %4 not converted.")
        .arg(reason, QString::number(written), QString::number(failed), QString::number(notConverted));
}
