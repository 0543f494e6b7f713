#pragma once

#include "KeyedRows.h"

#include <cstdint>
#include <vector>

// Resamples a keyed picture (8-bit R, G, B, A, straight key) to another size with a bicubic filter,
// each colour weighted by its key in floating point (see KeyedRows): transparent pixels lend the
// picture's edges none of their colour, and a thinly keyed fill keeps its colour to within a level.
// Where the key comes out 0 the pixel is 0, 0, 0, 0. One object per thread (it keeps its rows).
class KeyedScaler
{
public:
    KeyedScaler(int srcWidth,
                int srcHeight,
                int dstWidth,
                int dstHeight,
                KeyedRows::Kernel kernel = KeyedRows::Kernel::fastest);

    // Source rows lie `srcStride` bytes apart, output rows `dstStride` bytes apart (a field's lines:
    // twice a picture's stride).
    void scale(const uint8_t *src, int64_t srcStride, uint8_t *dst, int64_t dstStride);

    // The weights of one direction: output position i takes `taps` source positions from starts[i],
    // with weights[i × taps …] (summing to 1, the picture's edge repeated outwards).
    struct Filter
    {
        int taps = 0;
        std::vector<int> starts;
        std::vector<float> weights;
    };
    static Filter filter(int srcSize, int dstSize);

private:
    // The horizontally resampled row of source line `line`, made when it is not at hand.
    const float *horizontalRow(const uint8_t *src, int64_t srcStride, int line);

    int m_srcW, m_srcH, m_dstW, m_dstH;
    int m_pairW; // output width rounded up to whole pairs of pixels
    KeyedRows m_rows;
    Filter m_vertical;
    std::vector<int> m_starts; // horizontal starts, one per pixel of m_pairW
    std::vector<float> m_weights; // horizontal weights laid out as KeyedRows::Horizontal reads them
    int m_hTaps = 0;
    std::vector<float> m_pre; // one weighted source row
    std::vector<float> m_ring; // horizontally resampled rows, slot = line % taps
    std::vector<int> m_ringLines; // the line of the current picture each slot holds (−1: none)
    std::vector<const float *> m_window; // the rows one output row is made from
};
