/*
 * Decodes the "sequences_in" reply into a SequenceInfo, reading both name lists and the count from
 * one ReplyObject.
 */
#include "SequenceInfo.h"

#include "ReplyObject.h"

SequenceInfo SequenceInfo::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    SequenceInfo result;
    result.firsts = object.strings("firsts");
    result.members = object.strings("members");
    result.count = object.integer("count");
    return result;
}
