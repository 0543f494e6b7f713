#include "PixelOrder.h"

#include <cstring>

void reorderPixels(uint8_t *rgba, int width, int height, PixelOrder order)
{
    const int64_t pixels = int64_t(width) * height;
    switch (order) {
    case PixelOrder::rgba: return;
    case PixelOrder::bgra:
        for (int64_t i = 0; i < pixels; ++i) {
            uint32_t v;
            std::memcpy(&v, rgba + 4 * i, 4);
            v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
            std::memcpy(rgba + 4 * i, &v, 4);
        }
        return;
    case PixelOrder::bgr:
        // Front to back: each pixel's 3 bytes land at or before its 4 bytes, so nothing unread is
        // overwritten.
        for (int64_t i = 0; i < pixels; ++i) {
            const uint8_t r = rgba[4 * i], g = rgba[4 * i + 1], b = rgba[4 * i + 2];
            rgba[3 * i] = b;
            rgba[3 * i + 1] = g;
            rgba[3 * i + 2] = r;
        }
        return;
    }
}
