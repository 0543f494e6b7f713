#pragma once

#include <cstdint>

// The row steps of resampling a keyed picture in single-precision floating point, with each colour
// weighted by its key: a colour C under a key K (both 0 … 255) is carried as C × K beside K × 255, so
// colour and key are resampled with the same weights and their quotient gives the colour back to well
// within a level however thin the key. A pixel is four floats; rows hold whole pairs of pixels.
//
// Every build of the steps does the same operations in the same order (a multiply and an add, never a
// fused multiply-add; a correctly rounded division; rounding to nearest, ties to even), so they give
// the same bytes on every processor.
struct KeyedRows
{
    // Straight 8-bit R, G, B, A to the weighted floats.
    using Weigh = void (*)(const uint8_t *rgba, float *out, int pixels);
    // Horizontal resampling of one weighted row: output pixel x is the sum over t < taps of
    // pre[starts[x] + t] × weight, the weights of pixels 2p and 2p + 1 lying at weights[(p × taps + t)
    // × 8], each four times (pixel 2p's, then pixel 2p + 1's). `pixels` is even.
    using Horizontal = void (*)(
        const float *pre, const int *starts, const float *weights, int taps, float *out, int pixels);
    // Vertical resampling of `taps` rows with one weight each, straight back to 8-bit R, G, B, A: the
    // key rounded to 8 bits, and the colour where that key is not 0 (else 0, 0, 0, 0).
    using VerticalToRgba
        = void (*)(const float *const *rows, const float *weights, int taps, uint8_t *rgba, int pixels);

    Weigh weigh;
    Horizontal horizontal;
    VerticalToRgba verticalToRgba;

    // Which build runs: the fastest this processor has, the one for any x86-64 processor (SSE2), or
    // plain C++ for any processor.
    enum class Kernel { fastest, sse2, portable };
    static KeyedRows pick(Kernel kernel);
};
