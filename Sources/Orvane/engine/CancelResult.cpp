/*
 * Reads the cancel reply's result object into a CancelResult through ReplyObject.
 */
#include "CancelResult.h"

#include "ReplyObject.h"

CancelResult CancelResult::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    return CancelResult {object.boolean("cancelling")};
}
