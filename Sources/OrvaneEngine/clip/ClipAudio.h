#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// Reads the sound of a clip on a reader and decoder of its own, resampled to 48 kHz interleaved
// signed 16-bit stereo: mono is doubled, of more channels the first two are kept. Sample 0 is the
// time of the clip's first picture: a sound that starts later is preceded by silence, one that starts
// earlier is cut. Throws CommandError naming the file when the sound cannot be read.
class ClipAudio
{
public:
    static constexpr int sampleRate = 48000;

    // `sink` gets (samples, sampleFrames) chunks in order and returns false to stop early.
    // `firstPicture`: the time of the clip's first picture in the picture stream's time base when it is
    // not the stream's start (a clip whose first pictures are not frames), else INT64_MIN.
    static void read(const QString &path,
                     int audioStream,
                     int pictureStream,
                     const std::function<bool(const int16_t *samples, int64_t sampleFrames)> &sink,
                     int64_t firstPicture = INT64_MIN);
};
