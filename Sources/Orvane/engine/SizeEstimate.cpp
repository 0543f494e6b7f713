/*
 * Decodes the "estimate" reply into a SizeEstimate, reading the byte and frame counts from one
 * ReplyObject.
 */
#include "SizeEstimate.h"

#include "ReplyObject.h"

SizeEstimate SizeEstimate::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    SizeEstimate result;
    result.bytes = object.integer("bytes");
    result.frames = object.integer("frames");
    return result;
}
