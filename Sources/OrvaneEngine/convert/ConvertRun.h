#pragma once

#include <QJsonObject>

#include <atomic>

class EventSink;

// Runs one "convert" job (the 15-key job of the batch window) on the calling worker thread: sends the
// run's "log", "item" and "progress" events to `events`, stops between and inside rows once
// `cancelled` is set, and returns the reply's result ({"converted", "failed", "cancelled", "problems"}).
// Throws CommandError for a job that cannot start at all (unknown format, standard, destination).
QJsonObject runConvert(const QJsonObject &args, EventSink &events, const std::atomic<bool> &cancelled);
