#include "PixelOrder.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// Written out in vector instructions where the processor has them, so the speed does not rest on the
// optimiser vectorising a loop at the build's optimisation level; each ends with the plain loop.

namespace {

void swapRedBlue(uint8_t *rgba, int64_t pixels)
{
    int64_t i = 0;
#if defined(__SSE2__)
    // Every x86-64 processor has SSE2.
    const __m128i greenAlpha = _mm_set1_epi32(int(0xFF00FF00u)), lowByte = _mm_set1_epi32(0xFF);
    for (; i + 4 <= pixels; i += 4) {
        __m128i *at = reinterpret_cast<__m128i *>(rgba + 4 * i);
        const __m128i v = _mm_loadu_si128(at);
        const __m128i swapped = _mm_or_si128(_mm_and_si128(v, greenAlpha),
                                             _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), lowByte),
                                                          _mm_slli_epi32(_mm_and_si128(v, lowByte), 16)));
        _mm_storeu_si128(at, swapped);
    }
#endif
    for (; i < pixels; ++i) {
        uint32_t v;
        std::memcpy(&v, rgba + 4 * i, 4);
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        std::memcpy(rgba + 4 * i, &v, 4);
    }
}

// Front to back: each pixel's 3 bytes land at or before its 4 bytes, so nothing unread is overwritten.
// Pixels from `i` on.
void packBgrFrom(uint8_t *rgba, int64_t i, int64_t pixels)
{
    for (; i < pixels; ++i) {
        const uint8_t r = rgba[4 * i], g = rgba[4 * i + 1], b = rgba[4 * i + 2];
        rgba[3 * i] = b;
        rgba[3 * i + 1] = g;
        rgba[3 * i + 2] = r;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four pixels a step: 16 bytes read at 4 × i, 16 written at 3 × i of which the last 4 are the next
// step's, so a write never reaches bytes not yet read, nor (stopping two pixels early) past the
// packed picture.
[[gnu::target("ssse3")]] void packBgrSsse3(uint8_t *rgba, int64_t pixels)
{
    const __m128i toBgr = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int64_t i = 0;
    for (; i + 6 <= pixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgba + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(rgba + 3 * i), _mm_shuffle_epi8(v, toBgr));
    }
    packBgrFrom(rgba, i, pixels);
}
#endif

void packBgr(uint8_t *rgba, int64_t pixels)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        return packBgrSsse3(rgba, pixels);
#endif
    packBgrFrom(rgba, 0, pixels);
}

} // namespace

void reorderPixels(uint8_t *rgba, int width, int height, PixelOrder order)
{
    const int64_t pixels = int64_t(width) * height;
    switch (order) {
    case PixelOrder::rgba: return;
    case PixelOrder::bgra: return swapRedBlue(rgba, pixels);
    case PixelOrder::bgr: return packBgr(rgba, pixels);
    }
}
