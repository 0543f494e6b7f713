/*
 * Turns rows of straight 8-bit R, G, B, A pixels into key-weighted floats, resamples them across
 * with per-pixel weight runs and down with one weight per row, then turns the sums back into 8-bit
 * pixels. Each step has three builds: plain C++, SSE2 with one pixel per register, and AVX2 with
 * two. pick() hands out one build's three function pointers as a set. A caller weighs a source
 * row, resamples it across into a finished row, and feeds `taps` such rows to the vertical step.
 * The AVX2 steps pass pixels left over after their two- or eight-pixel strides to the scalar
 * per-pixel code.
 */
#include "KeyedRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Turns the weighted key sum (K × 255) back into K on the 0 … 255 scale.
constexpr float toKey = 1.0f / 255.0f;

// One pixel back to 8 bits. A key that rounds to 0 keeps no colour (a colour under it would be made
// from next to nothing).
[[gnu::always_inline]] inline void unweighPixel(const float *sum, uint8_t *out)
{
    const float key = sum[3] * toKey;
    // The test is negated so that a NaN sum also gives a blank pixel. A key of 0.5 or less rounds
    // to 0 (0.5 ties to even), so none of the colour is kept.
    if (!(key > 0.5f)) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        // The multiply comes before the divide, matching the vector builds. For example, C = 200
        // under K = 10 is carried as 2000 beside 2550, and 2000 × 255 / 2550 gives 200.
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
        // For example, the pixel (200, 100, 0, 10) becomes 2000, 1000, 0, 2550.
        out[3] = key * 255.0f;
    }
}

void horizontalPlain(
    const float *pre, const int *starts, const float *weights, int taps, float *out, int pixels)
{
    for (int x = 0; x < pixels; ++x, out += 4) {
        // Tap t's four copies of pixel x's weight start at (x / 2) × taps × 8 + (x % 2) × 4 + t ×
        // 8. With taps = 4, pixel 3 begins at 36.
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

// One pixel (four floats) per register: SSE2, which every x86-64 processor has.

inline __m128 keyLaneOf(__m128 pixel)
{
    // Copies lane 3 (the key) into all four lanes.
    return _mm_shuffle_ps(pixel, pixel, 0xFF);
}

// R, G, B of `colour` with A of `key`.
inline __m128 withKeyLane(__m128 colour, __m128 key)
{
    // A mask of all ones in lane 3 only, so A comes from `key` and R, G, B come from `colour`.
    const __m128 keyLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    return _mm_or_ps(_mm_andnot_ps(keyLane, colour), _mm_and_ps(keyLane, key));
}

void weighSse2(const uint8_t *rgba, float *out, int pixels)
{
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < pixels; ++i, rgba += 4, out += 4) {
        int32_t packed;
        std::memcpy(&packed, rgba, 4);
        // Zero-extends the four bytes to 16 and then to 32 bits before converting them to floats.
        const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero);
        const __m128 value = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
        // The factor is K, K, K, 255, giving the same products as weighPlain.
        _mm_storeu_ps(out, _mm_mul_ps(value, withKeyLane(keyLaneOf(value), scale)));
    }
}

void horizontalSse2(
    const float *pre, const int *starts, const float *weights, int taps, float *out, int pixels)
{
    for (int x = 0; x < pixels; ++x, out += 4) {
        const float *w = weights + int64_t(x / 2) * taps * 8 + (x % 2) * 4;
        const float *p = pre + int64_t(starts[x]) * 4;
        __m128 sum = _mm_setzero_ps();
        for (int t = 0; t < taps; ++t, w += 8, p += 4)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(w), _mm_loadu_ps(p)));
        _mm_storeu_ps(out, sum);
    }
}

// One pixel back to 8-bit values in 32-bit lanes (the same steps as unweighPixel).
inline __m128i unweighOne(__m128 sum)
{
    const __m128 key = _mm_mul_ps(sum, _mm_set1_ps(toKey));
    // Every lane compares the broadcast key, so the mask is all ones or all zeros for the whole
    // pixel.
    const __m128 keyed = _mm_cmpgt_ps(keyLaneOf(key), _mm_set1_ps(0.5f));
    // A key sum of 0 makes this division give infinities or NaN; the mask below clears them to 0.
    const __m128 colour = _mm_div_ps(_mm_mul_ps(sum, _mm_set1_ps(255.0f)), keyLaneOf(sum));
    __m128 value = _mm_and_ps(withKeyLane(colour, key), keyed);
    value = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    // Converts with the processor's current rounding mode, as std::lrint does in the plain step.
    return _mm_cvtps_epi32(value);
}

void verticalToRgbaSse2(const float *const *rows, const float *weights, int taps, uint8_t *rgba, int pixels)
{
    auto sumAt = [&](int64_t offset) {
        __m128 sum = _mm_setzero_ps();
        for (int t = 0; t < taps; ++t)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weights[t]), _mm_loadu_ps(rows[t] + offset)));
        return sum;
    };
    int i = 0;
    // Takes four pixels per step. The saturating packs cannot clip, because every value is already
    // within 0 … 255.
    for (; i + 4 <= pixels; i += 4) {
        const int64_t at = int64_t(i) * 4;
        const __m128i ab = _mm_packs_epi32(unweighOne(sumAt(at)), unweighOne(sumAt(at + 4)));
        const __m128i cd = _mm_packs_epi32(unweighOne(sumAt(at + 8)), unweighOne(sumAt(at + 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(rgba + at), _mm_packus_epi16(ab, cd));
    }
    // Handles leftover pixels one at a time, storing only their 4 bytes.
    for (; i < pixels; ++i)
        _mm_storeu_si32(
            rgba + int64_t(i) * 4,
            _mm_packus_epi16(_mm_packs_epi32(unweighOne(sumAt(int64_t(i) * 4)), _mm_setzero_si128()),
                             _mm_setzero_si128()));
}

// Two pixels (eight floats) per register.

[[gnu::target("avx2")]] void weighAvx2(const uint8_t *rgba, float *out, int pixels)
{
    const __m256 scale = _mm256_set1_ps(255.0f);
    int i = 0;
    // Takes a pair of pixels (8 bytes) per step; an odd last pixel goes to weighPlain below.
    for (; i + 2 <= pixels; i += 2) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(rgba + int64_t(i) * 4));
        const __m256 value = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
        const __m256 key = _mm256_permute_ps(value, 0xFF);
        // Permute works within each 128-bit half, so each pixel gets its own key. Lanes 3 and 7
        // then take 255, making each factor K, K, K, 255.
        const __m256 factor = _mm256_blend_ps(key, scale, 0x88);
        _mm256_storeu_ps(out + int64_t(i) * 4, _mm256_mul_ps(value, factor));
    }
    weighPlain(rgba + int64_t(i) * 4, out + int64_t(i) * 4, pixels - i);
}

[[gnu::target("avx2")]] void
horizontalAvx2(const float *pre, const int *starts, const float *weights, int taps, float *out, int pixels)
{
    // Steps two pixels at a time with no tail, relying on `pixels` being even. The eight weights
    // at w are pixel x's four copies followed by pixel x + 1's.
    for (int x = 0; x < pixels; x += 2, out += 8) {
        const float *w = weights + int64_t(x / 2) * taps * 8;
        const float *p0 = pre + int64_t(starts[x]) * 4;
        const float *p1 = pre + int64_t(starts[x + 1]) * 4;
        __m256 sum = _mm256_setzero_ps();
        for (int t = 0; t < taps; ++t, w += 8, p0 += 4, p1 += 4) {
            // Puts pixel x's source in the low half and pixel x + 1's in the high half, lining
            // them up with their weights.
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
    // Broadcasts each pixel's key only within its own half, so the mask covers each pixel
    // separately.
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
        // After the packs, the 32-bit lanes hold pixels i, i+2, i+4, i+6, i+1, i+3, i+5, i+7.
        // `order` picks lanes 0, 4, 1, 5 … to restore the order i … i+7.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(rgba + at),
                            _mm256_permutevar8x32_epi32(bytes, order));
    }
    // Fewer than eight pixels remain; they are summed and rounded by the plain build's scalar
    // steps.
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
    // The processor is asked once, on the first call, and later calls reuse the answer.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

#endif

} // namespace

KeyedRows KeyedRows::pick(Kernel kernel)
{
#if defined(__x86_64__) && defined(__GNUC__)
    // Only `fastest` may take AVX2, and only when the processor reports it.
    if (kernel == Kernel::fastest && hasAvx2())
        return {weighAvx2, horizontalAvx2, verticalToRgbaAvx2};
    // Both `fastest` on a processor without AVX2 and `sse2` land here.
    if (kernel != Kernel::portable)
        return {weighSse2, horizontalSse2, verticalToRgbaSse2};
#endif
    (void)kernel;
    // On x86-64 this is reached only for `portable`; on other builds it is reached for every
    // kernel.
    return {weighPlain, horizontalPlain, verticalToRgbaPlain};
}
