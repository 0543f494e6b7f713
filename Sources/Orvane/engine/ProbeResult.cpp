/*
 * Fills every probe field from the reply object, each read as required, so any field that is
 * absent, null or of the wrong type aborts the decode with a DecodeError naming its path.
 */
#include "ProbeResult.h"

#include "ReplyObject.h"

ProbeResult ProbeResult::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    ProbeResult result;
    result.engineVersion = object.string("engineVersion");
    result.engineFile = object.string("engineFile");
    result.python = object.string("python");
    result.pythonExecutable = object.string("pythonExecutable");
    result.videoStandards = object.strings("videoStandards");
    result.conversionFunctions = object.strings("conversionFunctions");
    result.swsHeaderBytes = object.integer("swsHeaderBytes");
    result.ffmpegOk = object.boolean("ffmpegOk");
    result.ffmpeg = object.string("ffmpeg");
    return result;
}
