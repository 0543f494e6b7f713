/*
 * Turns the battery's verdicts into the final failure list: each group's failure texts are copied
 * with a tag in front, and the counts, codes, flag and probe record are compared with the expected
 * engine values, each mismatch worded as one entry.
 */
#include "Verdicts.h"
#include "Report.h"

namespace {

void addTagged(QStringList &list, const QString &tag, const QStringList &texts)
{
    // An empty group list adds nothing.
    for (const QString &text : texts)
        list << tag + text;
}

} // namespace

QStringList Verdicts::finalList() const
{
    QStringList list;
    addTagged(list, QStringLiteral("sidecar: "), sidecar);
    addTagged(list, QStringLiteral("writeBeside: "), writeBeside);
    addTagged(list, QStringLiteral("free space: "), freeSpace);
    addTagged(list, QStringLiteral("version: "), versions);
    addTagged(list, QStringLiteral("player: "), player);
    addTagged(list, QStringLiteral("format: "), formats);
    addTagged(list, QStringLiteral("audio: "), audio);
    addTagged(list, QStringLiteral("keyboard: "), keyboard);
    if (!bothEnginesAnswered)
        list << QStringLiteral("two engines could not run at once (the player needs this)");
    addTagged(list, QStringLiteral("reorder: "), reorder);
    addTagged(list, QStringLiteral("name parity: "), nameParity);
    if (!interleavedWrong.isEmpty())
        list << QStringLiteral("%1 replies came back for the wrong request").arg(interleavedWrong.size());
    // E.g. six correct out of eight gathered gives "concurrent validation corrupted 2 of 8
    // replies".
    if (concurrentCorrect != concurrentGathered)
        list << QStringLiteral("concurrent validation corrupted %1 of %2 replies")
                    .arg(concurrentGathered - concurrentCorrect)
                    .arg(concurrentGathered);
    // Compared element by element in order, so the right codes in another order still fail.
    if (validateCodes != knownCodes())
        list << QStringLiteral("validate gave %1, expected [invalid, duplicate, duplicate]")
                    .arg(Report::listForm(validateCodes));
    // Without a probe record none of the four engine checks below is made.
    if (probe) {
        if (probe->swsHeaderBytes != swsHeaderBytes)
            list << QStringLiteral("header was %1 bytes, expected 512").arg(probe->swsHeaderBytes);
        if (probe->engineVersion != engineVersion())
            list << QStringLiteral("engine is %1, expected 1.11.0 (has the submodule pin moved?)")
                        .arg(probe->engineVersion);
        if (probe->videoStandards.size() != videoStandardCount)
            list << QStringLiteral("%1 standards, expected 7").arg(probe->videoStandards.size());
        if (!probe->ffmpegOk)
            list << QStringLiteral("ffmpeg not usable: ") + probe->ffmpeg;
    }
    return list;
}
