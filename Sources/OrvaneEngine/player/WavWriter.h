#pragma once

#include <QFile>
#include <QString>

#include <cstdint>

// Writes a PCM WAV file of interleaved signed 16-bit stereo samples: the clip's sound file that the
// player plays as it stands. The header's sizes are filled in by finish(). Throws CommandError naming
// the file and the reason when a write fails; the partial file is then removed.
class WavWriter
{
public:
    WavWriter(const QString &path, int sampleRate = 48000, int channels = 2);
    ~WavWriter();

    void write(const int16_t *samples, int64_t sampleFrames);
    void finish();

private:
    void fail();
    void writeHeader(uint64_t dataBytes);

    QFile m_file;
    int m_sampleRate;
    int m_channels;
    uint64_t m_dataBytes = 0;
    bool m_finished = false;
};
