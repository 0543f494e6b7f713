#pragma once

#include <QJsonObject>

// The engine's standard output. Every reply and event goes through here: one mutex, each line written
// whole (compact JSON and a line feed) and flushed at once, from any thread. Numbers that are not
// finite are replaced by 0 on the way out, because NaN and Infinity are not JSON and the reader would
// drop the whole line.
class LineWriter
{
public:
    static void write(const QJsonObject &line);
    static void reply(qint64 id, const QJsonObject &result);
    static void replyError(qint64 id, const QString &error);

    // After this nothing more is written (the engine is on its way out). Does not wait: a line that
    // waits for room in a full pipe is given up within a moment, and so are the lines queued behind it.
    static void close();
    // Called once, from the writing thread, when a write fails because nobody reads any more.
    static void setBrokenPipeHandler(void (*handler)());

    static QJsonObject sanitized(const QJsonObject &object);
};
