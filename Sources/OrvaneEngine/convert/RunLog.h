#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <cstdint>

class EventSink;

// The lines of one conversion run: each is sent as a "log" event as it happens and written at once to
// the run's log file "Orvane_Log_<YYYYMMDD-HHMMSS>.txt" in the destination (local time, so the names
// sort by time; a later run in the same second takes the next free of "…_02.txt" … "…_99.txt",
// "…_99_100.txt" … "…_99_999.txt", "…_99_999_1000.txt" and so on, which never run out and still sort
// by time), so a run cut short keeps the lines of what it finished. The file is made new in the destination
// folder held open from the start, so it goes wherever that folder goes; it is never opened through a link or
// over another file. A log that cannot get its first lines is removed again rather than left empty. A check
// of the names keeps a log of its own for what it put right, begun with its first line, so that a check that
// puts nothing right makes nothing. Used by the run's thread.
class RunLog
{
public:
    // Opens dest and begins the file there.
    RunLog(EventSink &events, const QString &dest, const QStringList &settings);
    // Opens dest for the log of a check of the names (no events), begun with its first line.
    explicit RunLog(const QString &dest);
    // The name of the `n`th log (from 1) of runs started in the second of `started`.
    static QString fileName(const QDateTime &started, int64_t n);
    ~RunLog();
    RunLog(const RunLog &) = delete;
    RunLog &operator=(const RunLog &) = delete;

    // Sends the line as a "log" event and writes it; false when it could not be written.
    bool say(const QString &line);
    // Writes a line to the file only; false when it could not be written.
    bool note(const QString &line);
    // Ends the file. Returns false when the log could not be written whole (the run's outputs stand
    // without it); true for a check's log that never began.
    bool finish();
    // Why the log could not be written ("No space left on device"); empty while it could.
    QString failure() const;

private:
    void begin();
    bool write(const QByteArray &bytes);

    EventSink *m_events = nullptr; // none for a log that only records
    QDateTime m_started;
    QString m_heading;
    QStringList m_settings;
    int m_dirFd = -1;
    int m_fd = -1;
    bool m_begun = false;
    bool m_whole = false;
    int m_error = 0;
};
