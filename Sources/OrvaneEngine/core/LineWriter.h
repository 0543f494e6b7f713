#pragma once

#include <QJsonObject>
#include <QList>

#include <chrono>

// The engine's standard output. Every reply and event goes through here: one mutex, each line written
// whole (compact JSON and a line feed) and flushed at once, from any thread. Numbers that are not
// finite are replaced by 0 on the way out, because NaN and Infinity are not JSON and the reader would
// drop the whole line.
class LineWriter
{
public:
    static void write(const QJsonObject &line);
    // The same in two steps: the line made ready (compact JSON and its line feed) where no lock is
    // held, then written whole.
    static QByteArray encode(const QJsonObject &line);
    static void writeEncoded(const QByteArray &bytes);
    static void reply(qint64 id, const QJsonObject &result);
    // The reply lines themselves, for a caller that decides when they are written.
    static QJsonObject replyLine(qint64 id, const QJsonObject &result);
    static QJsonObject errorLine(qint64 id, const QString &error);
    static void replyError(qint64 id, const QString &error);

    // After this nothing more is written (the engine is on its way out). Does not wait: a line that
    // waits for room in a full pipe is given up within a moment, and so are the lines queued behind it.
    static void close();
    // From `deadline` on, a line that has to wait for room in the output is given up, and the writer
    // closes. A line that finds room is still written whole: whether a line gets out depends only on
    // whether somebody reads, never on which thread comes first.
    static void giveUpWaitingAt(std::chrono::steady_clock::time_point deadline);
    // Writes these lines and closes the writer in one step, so that no line from another thread
    // (a late event of a stopped conversion) can follow them.
    static void writeLast(const QList<QJsonObject> &lines);
    // Called once, from the writing thread, when a write fails because nobody reads any more.
    static void setBrokenPipeHandler(void (*handler)());

    static QJsonObject sanitized(const QJsonObject &object);
};
