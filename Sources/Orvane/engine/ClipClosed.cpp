/*
 * Reads the player_close reply's result object into a ClipClosed through ReplyObject.
 */
#include "ClipClosed.h"

#include "ReplyObject.h"

ClipClosed ClipClosed::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    return ClipClosed {object.boolean("closed")};
}
