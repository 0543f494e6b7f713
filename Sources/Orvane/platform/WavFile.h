#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A WAV file's PCM sound read into memory: integer samples of 8, 16, 24 or 32 bits or 32-bit floats, any
// rate and channel count, as plain RIFF/WAVE with a "fmt " chunk (plain or extensible) and a "data"
// chunk. Samples are kept as the file stores them (little-endian), except that 24-bit samples widen to
// 32 bits, which every sound output takes.
struct WavFile
{
    enum class Sample { uint8, int16, int32, float32 };

    int sampleRate = 0;
    int channels = 0;
    Sample sample = Sample::int16;
    QByteArray data; // interleaved sample frames

    int bytesPerSample() const;
    int bytesPerFrame() const { return bytesPerSample() * channels; }
    qint64 frameCount() const { return bytesPerFrame() > 0 ? data.size() / bytesPerFrame() : 0; }
    double duration() const { return sampleRate > 0 ? double(frameCount()) / sampleRate : 0.0; }

    // Reads the file; none when it cannot be read or is not a WAV file of a kind described above. A "data"
    // chunk that claims more bytes than the file holds (a writer that stopped early) keeps what is there.
    static std::optional<WavFile> read(const QString &path);
    static std::optional<WavFile> parse(const QByteArray &bytes);
};
