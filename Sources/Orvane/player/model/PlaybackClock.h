#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The playback clock of the player clip: whether it runs, its rate and loop switch, its anchor (the time
// and frame it started from) and the last frame it put on screen. It decides what each display tick
// should do and leaves the doing (pictures, sound) to its owner, so it can be driven by a clock that tests
// replace. The clock only moves forward and jumps straight to the frame due when ticks are late. Lives on
// the main thread.
class PlaybackClock : public QObject
{
    Q_OBJECT

public:
    // Monotonic time in nanoseconds.
    using Now = std::function<qint64()>;

    // What a tick asks of the owner.
    enum class Due {
        nothing,
        // Put `frame` on screen if it is cached, then call markShown on success.
        frame,
        // The clip's time is over and it loops: the sound goes back to 0 and plays; show frame 0 if it is
        // cached (markShown on success). The clock keeps running from frame 0 now.
        restart,
        // The clip's time is over without loop: the clock has stopped; stop the sound and show frame 0.
        end,
    };
    struct Step
    {
        Due due = Due::nothing;
        qint64 frame = 0;
    };

    // Without a clock the steady system clock is used.
    explicit PlaybackClock(Now now = {}, QObject *parent = nullptr);

    bool playing() const { return m_playing; }
    bool loop() const { return m_loop; }
    void setLoop(bool loop);
    double rate() const { return m_rate; }
    // Every assignment re-anchors a running clock at `index`, the frame on screen, so playback goes on
    // from there at the new rate.
    void setRate(double rate, qint64 index);

    // Starts at `index`. Refused, with a trace line only, without a clip, while playing, or when `index`
    // is not below the last frame (so a clip of 0 or 1 frames never plays).
    bool play(bool hasClip, qint64 index, qint64 frames);
    // Stops where it is; a later play re-anchors.
    void pause();
    // Stops and forgets the frame shown, ahead of going back to frame 0.
    void recue();
    // One display tick.
    Step tick(bool hasClip, qint64 frames);
    // The owner put `frame` on screen for the clock.
    void markShown(qint64 frame) { m_shown = frame; }
    qint64 shown() const { return m_shown; }

    // The slot for the next on-demand decode: the ring's slots in turn, 1, 2, … from a new clock.
    qint64 nextScrubSlot(qint64 slotCount);

    // The frame that stepping to `wanted` shows: clamped into the clip (0 for a clip without frames).
    static qint64 stepTarget(qint64 wanted, qint64 frames);
    // "HH:MM:SS:FF" of `index` clamped into the clip; "--:--:--:--" without a clip. The seconds count at
    // the real rate, the frame field at the rounded one; no drop-frame counting, hours do not wrap.
    static QString timecode(bool hasClip, qint64 index, qint64 frames, double rate);
    // The rate the clock counts with: 25 for a rate that is not a positive finite number.
    static double countingRate(double rate);

signals:
    void playingChanged(bool playing);
    void loopChanged(bool loop);
    void rateChanged(double rate);

private:
    void setPlaying(bool playing);
    void anchor(qint64 frame);

    Now m_now;
    bool m_playing = false;
    bool m_loop = false;
    double m_rate = 25.0;
    qint64 m_playStart = 0;
    qint64 m_playFrom = 0;
    qint64 m_shown = -1;
    qint64 m_scrubSlot = 0;
};
