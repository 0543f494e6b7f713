/*
 * Plays a WAV file's sound through a QAudioSink fed by a QBuffer over the file's sample bytes,
 * while the reported position comes from a wall clock rather than from the sink. play(), pause()
 * and setCurrentTime() keep m_position, m_startedAt and m_clock in step. The sink and buffer are
 * made when first needed by makeSink() and are released by stop() or destruction. When no output
 * device or no matching format is available, only the clock runs.
 */
#include "ClipSound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>

namespace {

QAudioFormat::SampleFormat sampleFormat(WavFile::Sample sample)
{
    switch (sample) {
    case WavFile::Sample::uint8: return QAudioFormat::UInt8;
    case WavFile::Sample::int16: return QAudioFormat::Int16;
    case WavFile::Sample::int32: return QAudioFormat::Int32;
    case WavFile::Sample::float32: return QAudioFormat::Float;
    }
    return QAudioFormat::Unknown;
}

} // namespace

std::unique_ptr<ClipSound> ClipSound::open(const QString &path, QObject *parent)
{
    std::optional<WavFile> wav = WavFile::read(path);
    if (!wav)
        return nullptr;
    return std::unique_ptr<ClipSound>(new ClipSound(std::move(*wav), parent));
}

ClipSound::ClipSound(WavFile wav, QObject *parent)
    : QObject(parent)
    , m_wav(std::move(wav))
{ }

ClipSound::~ClipSound()
{
    releaseSink();
}

void ClipSound::setVolume(double volume)
{
    // A non-finite volume resets to full; any other value is clamped, so 1.5 becomes 1.
    m_volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 1.0;
    if (m_sink)
        m_sink->setVolume(m_volume);
}

double ClipSound::currentTime() const
{
    if (!m_playing)
        return m_position;
    // While playing, the position is the start plus the elapsed time: started at 2.0 s with 0.5 s
    // elapsed gives 2.5. The cap keeps it at the end even before the sink reports idle.
    return std::min(duration(), m_startedAt + double(m_clock.nsecsElapsed()) / 1e9);
}

void ClipSound::setCurrentTime(double seconds)
{
    m_position = std::isfinite(seconds) ? std::clamp(seconds, 0.0, duration()) : 0.0;
    if (!m_playing)
        return;
    m_startedAt = m_position;
    m_clock.start();
    if (m_sink) {
        // Drops what the output still holds from the old position.
        m_sink->stop();
        // The buffer is moved to the new position's byte offset so that the sound restarts where
        // the clock now counts from.
        m_source->seek(byteOffset(m_position));
        m_sink->start(m_source);
    }
}

void ClipSound::prepareToPlay()
{
    makeSink();
}

void ClipSound::play()
{
    if (m_playing)
        return;
    m_playing = true;
    m_startedAt = m_position;
    m_clock.start();
    // If no sink can be made, m_playing and the clock are already set, so the position still
    // advances in silence.
    if (makeSink()) {
        m_source->seek(byteOffset(m_position));
        m_sink->start(m_source);
    }
}

void ClipSound::pause()
{
    if (!m_playing)
        return;
    // The position is taken from the clock before m_playing is cleared, because currentTime()
    // reads the clock only while playing.
    m_position = currentTime();
    m_playing = false;
    if (m_sink)
        m_sink->stop();
}

void ClipSound::stop()
{
    pause();
    releaseSink();
}

bool ClipSound::makeSink()
{
    if (m_sink)
        return true;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(m_wav.sampleRate);
    format.setChannelCount(m_wav.channels);
    format.setSampleFormat(sampleFormat(m_wav.sample));
    if (!device.isFormatSupported(format))
        return false;
    // The QBuffer reads m_wav.data through a pointer, so m_wav must outlive it; both the buffer
    // and the sink are children of this object.
    m_source = new QBuffer(&m_wav.data, this);
    m_source->open(QIODevice::ReadOnly);
    m_sink = new QAudioSink(device, format, this);
    m_sink->setVolume(m_volume);
    connect(m_sink, &QAudioSink::stateChanged, this, &ClipSound::sinkStateChanged);
    return true;
}

void ClipSound::releaseSink()
{
    if (m_sink) {
        // Disconnecting first keeps the state change caused by stop() from reaching
        // sinkStateChanged(), which reads m_sink and m_source, while they are being deleted.
        m_sink->disconnect(this);
        m_sink->stop();
        delete m_sink;
        m_sink = nullptr;
    }
    delete m_source;
    m_source = nullptr;
}

void ClipSound::sinkStateChanged()
{
    // The output ran out of sound: the end of the file.
    if (m_playing && m_sink->state() == QAudio::IdleState && m_source->atEnd()) {
        // Reaching the end clears m_playing and pins the position to the duration, so a later
        // play() starts at the end unless setCurrentTime() moves it.
        m_playing = false;
        m_position = duration();
        m_sink->stop();
    }
}

qint64 ClipSound::byteOffset(double seconds) const
{
    // At 48000 Hz, 1.5 s gives frame 72000, which is then multiplied by the bytes per frame. The
    // clamp keeps negative times and times past the end inside the file.
    const qint64 frame
        = std::clamp<qint64>(qint64(std::floor(seconds * m_wav.sampleRate)), 0, m_wav.frameCount());
    return frame * m_wav.bytesPerFrame();
}
