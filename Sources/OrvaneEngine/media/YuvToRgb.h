#pragma once

#include "media/PixelOrder.h"

#include <cstdint>

struct AVFrame;

// Unscaled 4:4:4 YUV (8, 10 or 12 bits, with or without a key plane) to 8-bit packed R, G, B, A, B, G,
// R, A or B, G, R, by the same integer arithmetic as the scaler's full-chroma packed writer, so it
// gives the scaler's bytes, several times faster (one pass, vectorised where the processor allows).
// Every other frame goes to the scaler.
class YuvToRgb
{
public:
    // Whether frames of this pixel format are taken.
    static bool takes(int format);

    // Which build of the conversion runs: the fastest this processor has, or the one for any x86-64.
    enum class Kernel { fastest, portable };

    // Sets the conversion up for frames of `format`, read with the scaler's colour matrix `matrix`
    // (SWS_CS_…) in full or limited range, into `order`. Returns false for a format not taken.
    bool prepare(int format, int matrix, bool fullRange, PixelOrder order, Kernel kernel = Kernel::fastest);

    // Converts rows y0 … y0 + rows − 1 of a frame of the prepared format; the first of them lands at
    // dst, each next one `stride` bytes further.
    void convertRows(const AVFrame &frame, int y0, int rows, uint8_t *dst, int64_t stride) const;

    struct Coefficients
    {
        int32_t yOffset = 0, yCoeff = 0, v2r = 0, v2g = 0, u2g = 0, u2b = 0;
    };

    // The scaler's fixed-point coefficients for a matrix and range.
    static Coefficients coefficients(int matrix, bool fullRange);

    using RowFunction = void (*)(const uint8_t *y,
                                 const uint8_t *u,
                                 const uint8_t *v,
                                 const uint8_t *a,
                                 uint8_t *dst,
                                 int width,
                                 const Coefficients &c);

private:
    RowFunction m_row = nullptr;
    Coefficients m_coefficients;
};
