/*
 * Answers "sequences_in": groups one folder's files by the sequence rule and replies with each
 * sequence's first frame and its later frames, both as full paths, plus the number of sequences.
 */
#include "SequencesIn.h"

#include "Orvane/engine/SequenceRule.h"
#include "core/RequestArgs.h"
#include "media/FolderListing.h"

#include <QJsonArray>

QJsonObject Commands::sequencesIn(const RequestArgs &args)
{
    QString folder = args.string({QStringLiteral("folder"), QStringLiteral("in")});
    args.requireAbsolute(QStringLiteral("folder"), folder);
    // Trailing slashes are dropped so that each path gets exactly one separator, e.g. "/a//" gives
    // the prefix "/a/"; "/" is kept whole so that the root's prefix stays "/".
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    const QString prefix = folder == QLatin1String("/") ? folder : folder + u'/';

    QJsonArray firsts;
    QJsonArray members;
    const SequenceRule::Grouping grouping = SequenceRule::group(FolderListing::read(folder).files);
    for (const SequenceRule::Sequence &sequence : grouping.sequences) {
        firsts.append(prefix + sequence.first());
        for (qsizetype i = 1; i < sequence.frames.size(); ++i)
            members.append(prefix + sequence.frames[i]);
    }
    return QJsonObject {{QStringLiteral("firsts"), firsts},
                        {QStringLiteral("members"), members},
                        {QStringLiteral("count"), qint64(grouping.sequences.size())}};
}
