/*
 * Decodes a "player_frame" result's index and slot integers through ReplyObject at `path`.
 */
#include "FrameSlot.h"

#include "ReplyObject.h"

FrameSlot FrameSlot::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    FrameSlot result;
    result.index = object.integer("index");
    result.slot = object.integer("slot");
    return result;
}
