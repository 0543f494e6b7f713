#pragma once

#include "WavFile.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>

class QAudioSink;
class QBuffer;

// Plays one clip's sound file: our WAV reader feeding a QAudioSink, with volume and position. Main
// thread. Without a sound output device it plays silently: the position still runs with the wall clock, so
// nothing but the sound itself is missing.
class ClipSound : public QObject
{
    Q_OBJECT

public:
    // The sound of a WAV file; none when the file cannot be read as one.
    static std::unique_ptr<ClipSound> open(const QString &path, QObject *parent = nullptr);
    ~ClipSound() override;

    double duration() const { return m_wav.duration(); }

    // Linear volume from 0 (silent) to 1.
    double volume() const { return m_volume; }
    void setVolume(double volume);

    // Playing position in seconds from the start, within 0 … duration.
    double currentTime() const;
    void setCurrentTime(double seconds);

    bool isPlaying() const { return m_playing; }

    // Makes the output ready so that play() starts at once.
    void prepareToPlay();
    // Plays from the current position; at the end the sound stops by itself.
    void play();
    // Stops playing and keeps the position.
    void pause();
    // Stops playing and releases the output; the position stays.
    void stop();

private:
    explicit ClipSound(WavFile wav, QObject *parent);

    bool makeSink();
    void releaseSink();
    void sinkStateChanged();
    qint64 byteOffset(double seconds) const;

    WavFile m_wav;
    double m_volume = 1.0;
    bool m_playing = false;
    // Where playing started (seconds) and how long ago: the position while playing.
    double m_startedAt = 0.0;
    QElapsedTimer m_clock;
    double m_position = 0.0;
    QAudioSink *m_sink = nullptr;
    QBuffer *m_source = nullptr;
};
