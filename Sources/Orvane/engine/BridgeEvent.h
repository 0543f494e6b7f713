#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One unsolicited line of the engine during a conversion: a log line, the state of one row, or the
// progress count. Only the members of its kind carry meaning. Event keys are matched exactly as written
// (no case conversion). Plain value, any thread.
struct BridgeEvent
{
    enum class Kind { log, item, progress };

    Kind kind = Kind::log;
    // log
    QString line;
    // item: `id` is the row's Item id
    QString id;
    QString status;
    std::optional<QString> message;
    std::optional<QString> path;
    std::optional<QString> detail;
    bool isFolder = false;
    // progress
    qint64 done = 0;
    qint64 total = 0;

    static BridgeEvent log(const QString &line);
    static BridgeEvent item(const QString &id,
                            const QString &status,
                            const std::optional<QString> &message = std::nullopt,
                            const std::optional<QString> &path = std::nullopt,
                            const std::optional<QString> &detail = std::nullopt,
                            bool isFolder = false);
    static BridgeEvent progress(qint64 done, qint64 total);

    // Whether an engine object is an event at all: its "event" member is a string. Any other object
    // (no "event", or one that is not a string) is a reply.
    static bool isEvent(const QJsonObject &object);

    // The event an object carries, or none when it is to be dropped: not an event, an event of another
    // name, a "log" without a string "line", an "item" without a string "id" and "status". Optional
    // strings that are missing or not strings become none; "isFolder" that is not true or false becomes
    // false; "done" and "total" that are not whole numbers within 64 bits become 0.
    static std::optional<BridgeEvent> fromObject(const QJsonObject &object);

    friend bool operator==(const BridgeEvent &, const BridgeEvent &) = default;
};
