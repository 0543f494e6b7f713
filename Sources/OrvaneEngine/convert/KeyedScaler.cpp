#include "KeyedScaler.h"

#include <algorithm>
#include <cmath>

namespace {

// The scaler's bicubic curve (B = 0, C = 0.6), so keyed pictures look as sharp as plain ones.
double bicubic(double d)
{
    constexpr double C = 0.6;
    d = std::abs(d);
    if (d < 1)
        return ((12 - 6 * C) * d * d * d + (-18 + 6 * C) * d * d + 6) / 6;
    if (d < 2)
        return (-6 * C * d * d * d + 30 * C * d * d - 48 * C * d + 24 * C) / 6;
    return 0;
}

} // namespace

KeyedScaler::Filter KeyedScaler::filter(int srcSize, int dstSize)
{
    // Output position i samples the source at (i + ½) × src / dst − ½; shrinking widens the curve so
    // every source position counts.
    const double scale = double(dstSize) / srcSize;
    const double stretch = std::min(1.0, scale);
    const double radius = 2 / stretch;
    Filter f;
    f.taps = std::min(srcSize, int(std::ceil(2 * radius)));
    const int rawTaps = int(std::ceil(2 * radius));
    f.starts.resize(size_t(dstSize));
    f.weights.assign(size_t(dstSize) * f.taps, 0.0f);
    std::vector<double> raw(static_cast<size_t>(rawTaps));
    for (int i = 0; i < dstSize; ++i) {
        const double centre = (i + 0.5) / scale - 0.5;
        const int first = int(std::floor(centre - radius)) + 1;
        double total = 0;
        for (int t = 0; t < rawTaps; ++t) {
            raw[size_t(t)] = bicubic((first + t - centre) * stretch);
            total += raw[size_t(t)];
        }
        // Positions outside the source take its edge pixel.
        const int start = std::clamp(first, 0, srcSize - f.taps);
        f.starts[size_t(i)] = start;
        float *w = f.weights.data() + int64_t(i) * f.taps;
        for (int t = 0; t < rawTaps; ++t) {
            const int at = std::clamp(first + t, 0, srcSize - 1) - start;
            w[at] += float(raw[size_t(t)] / total);
        }
    }
    return f;
}

KeyedScaler::KeyedScaler(int srcWidth, int srcHeight, int dstWidth, int dstHeight, KeyedRows::Kernel kernel)
    : m_srcW(srcWidth)
    , m_srcH(srcHeight)
    , m_dstW(dstWidth)
    , m_dstH(dstHeight)
    , m_pairW((dstWidth + 1) & ~1)
    , m_rows(KeyedRows::pick(kernel))
    , m_vertical(filter(srcHeight, dstHeight))
{
    const Filter horizontal = filter(srcWidth, dstWidth);
    m_hTaps = horizontal.taps;
    // Pairs of output pixels, each weight four times over; an odd width ends with a pixel of no
    // weight that is never written out.
    m_starts.resize(size_t(m_pairW));
    m_weights.assign(size_t(m_pairW) * m_hTaps * 4, 0.0f);
    for (int x = 0; x < m_pairW; ++x) {
        const int from = std::min(x, dstWidth - 1);
        m_starts[size_t(x)] = horizontal.starts[size_t(from)];
        if (x != from)
            continue;
        for (int t = 0; t < m_hTaps; ++t)
            std::fill_n(m_weights.begin() + (int64_t(x / 2) * m_hTaps + t) * 8 + (x % 2) * 4,
                        4,
                        horizontal.weights[size_t(x) * m_hTaps + t]);
    }
    m_pre.resize(size_t(srcWidth) * 4);
    m_ring.resize(size_t(m_vertical.taps) * m_pairW * 4);
    m_ringLines.assign(size_t(m_vertical.taps), -1);
    m_window.resize(size_t(m_vertical.taps));
}

const float *KeyedScaler::horizontalRow(const uint8_t *src, int64_t srcStride, int line)
{
    const int slot = line % m_vertical.taps;
    float *row = m_ring.data() + int64_t(slot) * m_pairW * 4;
    if (m_ringLines[size_t(slot)] != line) {
        m_rows.weigh(src + line * srcStride, m_pre.data(), m_srcW);
        m_rows.horizontal(m_pre.data(), m_starts.data(), m_weights.data(), m_hTaps, row, m_pairW);
        m_ringLines[size_t(slot)] = line;
    }
    return row;
}

void KeyedScaler::scale(const uint8_t *src, int64_t srcStride, uint8_t *dst, int64_t dstStride)
{
    // Output rows go down the picture, so the source lines they take only move on: each line is
    // weighed and resampled across once, into the slot it keeps while it is needed.
    std::fill(m_ringLines.begin(), m_ringLines.end(), -1);
    const int taps = m_vertical.taps;
    for (int y = 0; y < m_dstH; ++y) {
        const int start = m_vertical.starts[size_t(y)];
        for (int t = 0; t < taps; ++t)
            m_window[size_t(t)] = horizontalRow(src, srcStride, start + t);
        m_rows.verticalToRgba(m_window.data(),
                              m_vertical.weights.data() + int64_t(y) * taps,
                              taps,
                              dst + y * dstStride,
                              m_dstW);
    }
}
