/*
 * Each event becomes one line written through LineWriter.
 */
#include "StdoutEventSink.h"

#include "LineWriter.h"

void StdoutEventSink::emitEvent(const QJsonObject &event)
{
    LineWriter::write(event);
}
