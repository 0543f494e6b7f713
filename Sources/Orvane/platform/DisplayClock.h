#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The display's refresh as a tick: a precise timer at the main screen's refresh rate (60 Hz when the
// screen reports none). Ticks are scheduled against a monotonic clock from the start, so the rate holds on
// average although each wait is rounded to whole milliseconds, and a late tick does not push the later
// ones back. Main thread.
class DisplayClock : public QObject
{
    Q_OBJECT

public:
    // A clock at `hz` ticks per second; a rate that is not a positive finite number counts as 60.
    explicit DisplayClock(double hz, QObject *parent = nullptr);

    // Whether the application has a main screen (a QGuiApplication with a primary screen).
    static bool hasMainScreen();
    // The main screen's refresh rate, 60 when there is no screen or it reports no usable rate.
    static double mainScreenRate();

    double rate() const { return m_rate; }
    bool isRunning() const { return m_running; }

    void start();
    void stop();

signals:
    void tick();

private:
    void scheduleNext();
    void fire();

    double m_rate;
    bool m_running = false;
    qint64 m_ticks = 0;
    QElapsedTimer m_since;
    QTimer m_timer;
};
