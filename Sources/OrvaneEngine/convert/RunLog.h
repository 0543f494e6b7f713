#pragma once

#include <QDateTime>
#include <QStringList>

class EventSink;

// The lines of one conversion run: each is sent as a "log" event as it happens and kept with its time
// for the run's log file "Orvane_Log_<YYYYMMDD-HHMMSS>.txt" in the destination (local time, so the
// names sort by time). Used by the run's thread.
class RunLog
{
public:
    RunLog(EventSink &events, const QStringList &settings);

    // Sends the line as a "log" event and keeps it.
    void say(const QString &line);
    // Keeps a line for the file only.
    void note(const QString &line);
    // Writes the file into dest; a run in the same second adds to the file of that second.
    // Returns false when it cannot be written (the run's outputs stand without it).
    bool writeInto(const QString &dest) const;

private:
    EventSink &m_events;
    QDateTime m_started;
    QStringList m_settings;
    QStringList m_lines;
};
