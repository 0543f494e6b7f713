/*
 * Accumulates per-frame peak absolute values for the left and right channels as stereo sample
 * frames stream in, and turns them into dBFS on request. add walks each chunk in runs that end at
 * the frame boundary frameEnd gives, so one chunk may span many frames or only part of one.
 */
#include "FrameLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// A rate numerator of zero or less falls back to 25/1, so frameEnd never divides by zero.
FrameLevels::FrameLevels(int64_t frames, int rateNum, int rateDen, int sampleRate)
    : m_frames(std::max<int64_t>(frames, 0))
    , m_rateNum(rateNum > 0 ? rateNum : 25)
    , m_rateDen(rateNum > 0 && rateDen > 0 ? rateDen : 1)
    , m_sampleRate(sampleRate)
    , m_peaks(size_t(m_frames) * 2, 0)
{
    m_end = frameEnd(0);
}

int64_t FrameLevels::frameEnd(int64_t frame) const
{
    // Smallest sample position s with s × rate ≥ (frame + 1) seconds, i.e. the first sample of frame + 1.
    const int64_t numerator = (frame + 1) * m_rateDen * m_sampleRate;
    // Ceiling division: at 25/1 fps and 48000 Hz, frame 0 ends at (48000 + 24) / 25 = 1920, so
    // samples 0…1919 belong to frame 0.
    return (numerator + m_rateNum - 1) / m_rateNum;
}

void FrameLevels::add(const int16_t *samples, int64_t sampleFrames)
{
    int64_t i = 0;
    while (i < sampleFrames && m_frame < m_frames) {
        const int64_t run = std::min(sampleFrames - i, m_end - m_position);
        uint16_t left = m_peaks[size_t(m_frame) * 2];
        uint16_t right = m_peaks[size_t(m_frame) * 2 + 1];
        for (const int16_t *s = samples + i * 2, *stop = samples + (i + run) * 2; s < stop; s += 2) {
            // The absolute value of −32768 as int is 32768, which still fits uint16_t, so a
            // full-scale negative sample reads 0 dB.
            left = std::max<uint16_t>(left, uint16_t(std::abs(int(s[0]))));
            right = std::max<uint16_t>(right, uint16_t(std::abs(int(s[1]))));
        }
        m_peaks[size_t(m_frame) * 2] = left;
        m_peaks[size_t(m_frame) * 2 + 1] = right;
        i += run;
        m_position += run;
        if (m_position == m_end) {
            ++m_frame;
            m_end = frameEnd(m_frame);
        }
    }
    // Once every frame is filled, the remaining samples are counted but not scanned.
    if (i < sampleFrames)
        m_position += sampleFrames - i;
}

double FrameLevels::decibels(int peak)
{
    if (peak <= 0)
        return floorDb;
    const double db = 20.0 * std::log10(double(peak) / 32768.0);
    // Two decimals are finer than any meter shows and keep the reply short.
    return std::clamp(std::round(db * 100.0) / 100.0, floorDb, 0.0);
}

QJsonArray FrameLevels::toJson() const
{
    QJsonArray levels;
    for (int64_t f = 0; f < m_frames; ++f)
        levels.append(QJsonArray {decibels(m_peaks[size_t(f) * 2]), decibels(m_peaks[size_t(f) * 2 + 1])});
    return levels;
}
