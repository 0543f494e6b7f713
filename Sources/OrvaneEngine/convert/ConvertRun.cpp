#include "ConvertRun.h"

#include "core/CommandError.h"

QJsonObject runConvert(const QJsonObject &, EventSink &, const std::atomic<bool> &)
{
    throw CommandError(QStringLiteral("Converting is not available in this build."));
}
