#pragma once

#include <cstdint>

// Sets the key of every pixel of an 8-bit RGBA picture (rows `stride` bytes apart) to fully opaque:
// how a picture without a key is shown and stored.
inline void makeOpaque(uint8_t *rgba, int width, int height, int64_t stride)
{
    for (int y = 0; y < height; ++y) {
        uint8_t *row = rgba + stride * y;
        for (int x = 0; x < width; ++x)
            row[4 * x + 3] = 255;
    }
}
