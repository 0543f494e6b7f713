/*
 * Decodes "levels" as an array of per-frame arrays of numbers and "wav" as an optional string,
 * reporting failures by path.
 */
#include "AudioLevels.h"

#include "ReplyObject.h"

namespace {

QList<double> frameLevels(const QJsonValue &value, const QString &path)
{
    return ReplyObject::asArray<double>(value, path, &ReplyObject::asNumber);
}

} // namespace

AudioLevels AudioLevels::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    AudioLevels result;
    result.levels = object.array<QList<double>>("levels", &frameLevels);
    result.wav = object.optionalString("wav");
    return result;
}
