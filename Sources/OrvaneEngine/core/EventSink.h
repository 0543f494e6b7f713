#pragma once

#include <QJsonObject>

// Where a running conversion sends its event lines ({"event": "log" | "item" | "progress", ...}).
// Thread-safe: each call writes one whole line to standard output and flushes it.
class EventSink
{
public:
    virtual ~EventSink() = default;
    virtual void emitEvent(const QJsonObject &event) = 0;
};
