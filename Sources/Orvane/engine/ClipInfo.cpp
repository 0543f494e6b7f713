/*
 * Reads the player_open reply's result into a ClipInfo, with one ReplyObject getter per field and
 * no optional ones.
 */
#include "ClipInfo.h"

#include "ReplyObject.h"

ClipInfo ClipInfo::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    ClipInfo result;
    result.kind = object.string("kind");
    result.width = object.integer("width");
    result.height = object.integer("height");
    result.frames = object.integer("frames");
    // fps is the only field read with number() instead of integer().
    result.fps = object.number("fps");
    result.hasKey = object.boolean("hasKey");
    result.hasAudio = object.boolean("hasAudio");
    result.detail = object.string("detail");
    result.name = object.string("name");
    result.duration = object.string("duration");
    result.bufferPath = object.string("bufferPath");
    // The wire key "slots" lands in slotCount, so the two names differ here.
    result.slotCount = object.integer("slots");
    result.slotBytes = object.integer("slotBytes");
    return result;
}
