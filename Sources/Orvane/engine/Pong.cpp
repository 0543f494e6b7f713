/*
 * Reads the required boolean pong from a reply object.
 */
#include "Pong.h"

#include "ReplyObject.h"

Pong Pong::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    return Pong {object.boolean("pong")};
}
