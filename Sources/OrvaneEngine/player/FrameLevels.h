#pragma once

#include <QJsonArray>

#include <cstdint>
#include <vector>

// Per-frame peak levels of a clip's sound: fed the interleaved signed 16-bit stereo stream from its
// start, it gives one [left, right] pair in dBFS per video frame. Frame i covers the samples whose time
// falls in [i / fps, (i + 1) / fps). Levels are clamped to −80.0 … 0.0, so silence and frames past the
// end of the sound read −80.0, never −Infinity. Samples after the last frame are ignored.
class FrameLevels
{
public:
    static constexpr double floorDb = -80.0;

    FrameLevels(int64_t frames, int rateNum, int rateDen, int sampleRate = 48000);

    void add(const int16_t *samples, int64_t sampleFrames);

    // One array per frame, each holding the frame's two levels.
    QJsonArray toJson() const;

    static double decibels(int peak);

private:
    int64_t frameEnd(int64_t frame) const; // first sample position of frame + 1

    int64_t m_frames;
    int64_t m_rateNum;
    int64_t m_rateDen;
    int64_t m_sampleRate;
    int64_t m_position = 0; // sample frames seen so far
    int64_t m_frame = 0; // frame the next sample belongs to
    int64_t m_end = 0; // first sample position after m_frame
    std::vector<uint16_t> m_peaks; // two per frame
};
