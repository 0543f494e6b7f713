/*
 * Reads the convert reply's result into a ConvertResult using only optional getters.
 */
#include "ConvertResult.h"

#include "ReplyObject.h"

ConvertResult ConvertResult::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    ConvertResult result;
    // Each getter returns a std::optional, so an absent key leaves its member empty instead of
    // failing the decode.
    result.converted = object.optionalInteger("converted");
    result.failed = object.optionalInteger("failed");
    result.cancelled = object.optionalBoolean("cancelled");
    result.unsupported = object.optionalString("unsupported");
    result.problems = object.optionalStrings("problems");
    return result;
}
