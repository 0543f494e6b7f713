/*
 * Factories fill only the members of their kind. fromObject dispatches on the "event" string and
 * returns none for an unknown name or a missing required string.
 */
#include "BridgeEvent.h"

#include "ReplyObject.h"

namespace {

// Missing or non-string values, such as a number under "message", become none instead of an error.
std::optional<QString> optionalText(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Missing or non-whole values become 0.
qint64 count(const QJsonObject &object, QLatin1String key)
{
    return ReplyObject::wholeNumber(object.value(key)).value_or(0);
}

} // namespace

BridgeEvent BridgeEvent::log(const QString &line)
{
    BridgeEvent event;
    event.kind = Kind::log;
    event.line = line;
    return event;
}

BridgeEvent BridgeEvent::item(const QString &id,
                              const QString &status,
                              const std::optional<QString> &message,
                              const std::optional<QString> &path,
                              const std::optional<QString> &detail,
                              bool isFolder)
{
    BridgeEvent event;
    event.kind = Kind::item;
    event.id = id;
    event.status = status;
    event.message = message;
    event.path = path;
    event.detail = detail;
    event.isFolder = isFolder;
    return event;
}

BridgeEvent BridgeEvent::progress(qint64 done, qint64 total)
{
    BridgeEvent event;
    event.kind = Kind::progress;
    event.done = done;
    event.total = total;
    return event;
}

// Only the type of "event" matters here; an unknown name still counts as an event and is later
// dropped by fromObject.
bool BridgeEvent::isEvent(const QJsonObject &object)
{
    return object.value(QLatin1String("event")).isString();
}

std::optional<BridgeEvent> BridgeEvent::fromObject(const QJsonObject &object)
{
    const QJsonValue name = object.value(QLatin1String("event"));
    if (!name.isString())
        return std::nullopt;
    const QString event = name.toString();
    if (event == QLatin1String("log")) {
        const auto line = optionalText(object, QLatin1String("line"));
        if (!line)
            return std::nullopt;
        return log(*line);
    }
    if (event == QLatin1String("item")) {
        const auto id = optionalText(object, QLatin1String("id"));
        const auto status = optionalText(object, QLatin1String("status"));
        if (!id || !status)
            return std::nullopt;
        // Only a boolean true counts; the string "true" or a missing member gives false.
        const QJsonValue folder = object.value(QLatin1String("isFolder"));
        return item(*id,
                    *status,
                    optionalText(object, QLatin1String("message")),
                    optionalText(object, QLatin1String("path")),
                    optionalText(object, QLatin1String("detail")),
                    folder.isBool() && folder.toBool());
    }
    // A progress event is never dropped: a missing count is reported as 0.
    if (event == QLatin1String("progress"))
        return progress(count(object, QLatin1String("done")), count(object, QLatin1String("total")));
    return std::nullopt;
}
