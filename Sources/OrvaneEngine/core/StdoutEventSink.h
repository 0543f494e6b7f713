#pragma once

#include "EventSink.h"

// Sends a conversion's events as lines on standard output, through the one guarded writer.
class StdoutEventSink : public EventSink
{
public:
    void emitEvent(const QJsonObject &event) override;
};
