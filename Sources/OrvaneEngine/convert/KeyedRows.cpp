#include "KeyedRows.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr float toKey = 1.0f / 255.0f;

// One pixel back to 8 bits. A key that rounds to 0 keeps no colour (a colour under it would be made
// from next to nothing).
[[gnu::always_inline]] inline void unweighPixel(const float *sum, uint8_t *out)
{
    const float key = sum[3] * toKey;
    if (!(key > 0.5f)) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        const float colour = sum[c] * 255.0f / sum[3];
        out[c] = uint8_t(std::lrint(std::min(std::max(colour, 0.0f), 255.0f)));
    }
    out[3] = uint8_t(std::lrint(std::min(std::max(key, 0.0f), 255.0f)));
}

void weighPlain(const uint8_t *rgba, float *out, int pixels)
{
    for (int i = 0; i < pixels; ++i, rgba += 4, out += 4) {
        const float key = float(rgba[3]);
        out[0] = float(rgba[0]) * key;
        out[1] = float(rgba[1]) * key;
        out[2] = float(rgba[2]) * key;
        out[3] = key * 255.0f;
    }
}

void horizontalPlain(
    const float *pre, const int *starts, const float *weights, int taps, float *out, int pixels)
{
    for (int x = 0; x < pixels; ++x, out += 4) {
        const float *w = weights + int64_t(x / 2) * taps * 8 + (x % 2) * 4;
        const float *p = pre + int64_t(starts[x]) * 4;
        float sum[4] = {0, 0, 0, 0};
        for (int t = 0; t < taps; ++t, w += 8, p += 4)
            for (int c = 0; c < 4; ++c)
                sum[c] = sum[c] + w[c] * p[c];
        std::copy_n(sum, 4, out);
    }
}

void verticalToRgbaPlain(const float *const *rows, const float *weights, int taps, uint8_t *rgba, int pixels)
{
    for (int i = 0; i < pixels; ++i) {
        float sum[4] = {0, 0, 0, 0};
        for (int t = 0; t < taps; ++t)
            for (int c = 0; c < 4; ++c)
                sum[c] = sum[c] + weights[t] * rows[t][i * 4 + c];
        unweighPixel(sum, rgba + int64_t(i) * 4);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)

// Two pixels (eight floats) per register.

[[gnu::target("avx2")]] void weighAvx2(const uint8_t *rgba, float *out, int pixels)
{
    const __m256 scale = _mm256_set1_ps(255.0f);
    int i = 0;
    for (; i + 2 <= pixels; i += 2) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(rgba + int64_t(i) * 4));
        const __m256 value = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
        const __m256 key = _mm256_permute_ps(value, 0xFF);
        const __m256 factor = _mm256_blend_ps(key, scale, 0x88);
        _mm256_storeu_ps(out + int64_t(i) * 4, _mm256_mul_ps(value, factor));
    }
    weighPlain(rgba + int64_t(i) * 4, out + int64_t(i) * 4, pixels - i);
}

[[gnu::target("avx2")]] void
horizontalAvx2(const float *pre, const int *starts, const float *weights, int taps, float *out, int pixels)
{
    for (int x = 0; x < pixels; x += 2, out += 8) {
        const float *w = weights + int64_t(x / 2) * taps * 8;
        const float *p0 = pre + int64_t(starts[x]) * 4;
        const float *p1 = pre + int64_t(starts[x + 1]) * 4;
        __m256 sum = _mm256_setzero_ps();
        for (int t = 0; t < taps; ++t, w += 8, p0 += 4, p1 += 4) {
            const __m256 p
                = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p0)), _mm_loadu_ps(p1), 1);
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(w), p));
        }
        _mm256_storeu_ps(out, sum);
    }
}

// Two weighted pixels to 8-bit values in 32-bit lanes (the same steps as unweighPixel).
[[gnu::target("avx2")]] inline __m256i unweighTwo(__m256 sum)
{
    const __m256 key = _mm256_mul_ps(sum, _mm256_set1_ps(toKey));
    const __m256 keyed = _mm256_cmp_ps(_mm256_permute_ps(key, 0xFF), _mm256_set1_ps(0.5f), _CMP_GT_OQ);
    const __m256 colour
        = _mm256_div_ps(_mm256_mul_ps(sum, _mm256_set1_ps(255.0f)), _mm256_permute_ps(sum, 0xFF));
    __m256 value = _mm256_and_ps(_mm256_blend_ps(colour, key, 0x88), keyed);
    value = _mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return _mm256_cvtps_epi32(value);
}

// Two pixels of the vertical sum, from `offset` floats into the rows.
[[gnu::target("avx2")]] inline __m256
verticalTwo(const float *const *rows, const float *weights, int taps, int64_t offset)
{
    __m256 sum = _mm256_setzero_ps();
    for (int t = 0; t < taps; ++t)
        sum = _mm256_add_ps(
            sum, _mm256_mul_ps(_mm256_broadcast_ss(weights + t), _mm256_loadu_ps(rows[t] + offset)));
    return sum;
}

[[gnu::target("avx2")]] void
verticalToRgbaAvx2(const float *const *rows, const float *weights, int taps, uint8_t *rgba, int pixels)
{
    // Eight pixels a step: packing interleaves the halves of the registers, a permutation puts the
    // pixels back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const int64_t at = int64_t(i) * 4;
        const __m256i a = unweighTwo(verticalTwo(rows, weights, taps, at)),
                      b = unweighTwo(verticalTwo(rows, weights, taps, at + 8));
        const __m256i c = unweighTwo(verticalTwo(rows, weights, taps, at + 16)),
                      d = unweighTwo(verticalTwo(rows, weights, taps, at + 24));
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(rgba + at),
                            _mm256_permutevar8x32_epi32(bytes, order));
    }
    for (; i < pixels; ++i) {
        float sum[4] = {0, 0, 0, 0};
        for (int t = 0; t < taps; ++t)
            for (int c = 0; c < 4; ++c)
                sum[c] = sum[c] + weights[t] * rows[t][i * 4 + c];
        unweighPixel(sum, rgba + int64_t(i) * 4);
    }
}

bool hasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

#endif

} // namespace

KeyedRows KeyedRows::pick(Kernel kernel)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (kernel == Kernel::fastest && hasAvx2())
        return {weighAvx2, horizontalAvx2, verticalToRgbaAvx2};
#endif
    (void)kernel;
    return {weighPlain, horizontalPlain, verticalToRgbaPlain};
}
