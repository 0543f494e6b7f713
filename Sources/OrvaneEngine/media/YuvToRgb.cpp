/*
 * Converts planar 4:4:4 YUV frames (8, 10 or 12 bits, with or without an alpha plane) into packed
 * RGBA, BGRA or BGR rows using the scaler's fixed-point arithmetic. prepare picks a row function
 * for the format, pixel order and kernel, and derives coefficients from libswscale's table for the
 * matrix and range. convertRows must follow a prepare that returned true; it calls the chosen
 * function once per row. rowKernel is the portable path, and rowAvx2 does eight pixels per step
 * and passes a row's remainder to rowKernel, so both paths give the same bytes.
 */
#include "YuvToRgb.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// The scaler reads every sample into 15 bits: 8-bit samples × 128, deeper ones × 2^(15 − depth).
template<typename Sample, int Shift>
inline int32_t to15(Sample value)
{
    // 8-bit 255 × 128 = 32640 stays under the limit; the clamp only bites for wider words holding
    // more than their depth's top value, such as 2047 stored as 10-bit: 2047 × 32 = 65504 becomes
    // 32767.
    return std::min<int32_t>(int32_t(value) << Shift, 32767);
}

// One row. All arithmetic is 32-bit with the wrap-around the scaler's own code has, then clamped to
// 30 bits and shifted down to 8, as its full-chroma writer does.
template<typename Sample, int Shift, bool Alpha, PixelOrder Order>
[[gnu::always_inline]] inline void rowKernel(const uint8_t *yBytes,
                                             const uint8_t *uBytes,
                                             const uint8_t *vBytes,
                                             const uint8_t *aBytes,
                                             uint8_t *dst,
                                             int width,
                                             const YuvToRgb::Coefficients &c)
{
    const Sample *y = reinterpret_cast<const Sample *>(yBytes);
    const Sample *u = reinterpret_cast<const Sample *>(uBytes);
    const Sample *v = reinterpret_cast<const Sample *>(vBytes);
    const Sample *a = reinterpret_cast<const Sample *>(aBytes);
    const uint32_t yOffset = uint32_t(c.yOffset), yCoeff = uint32_t(c.yCoeff), v2r = uint32_t(c.v2r),
                   v2g = uint32_t(c.v2g), u2g = uint32_t(c.u2g), u2b = uint32_t(c.u2b);
    auto channel = [](uint32_t value) {
        // A wrapped sum read as signed and negative becomes 0; (2^30 − 1) >> 22 = 255, so every
        // channel fits in one byte.
        return uint32_t(std::clamp<int32_t>(int32_t(value), 0, (1 << 30) - 1)) >> 22;
    };
    auto pixel = [&](int i) {
        // The 15-bit sample × 4 minus the offset, times the gain, plus half of the final 2^22 step
        // for rounding; full-range 8-bit white gives (32640 × 4) × 8192 + 2^21 = 1071644672, and
        // >> 22 gives 255.
        const uint32_t Y = (uint32_t(to15<Sample, Shift>(y[i]) * 4) - yOffset) * yCoeff + (1u << 21);
        // 128 << 7 is the 15-bit chroma midpoint, so 8-bit chroma 128 gives U = 0 and a grey
        // pixel.
        const uint32_t U = uint32_t((to15<Sample, Shift>(u[i]) - (128 << 7)) * 4);
        const uint32_t V = uint32_t((to15<Sample, Shift>(v[i]) - (128 << 7)) * 4);
        const uint32_t R = channel(Y + V * v2r);
        const uint32_t G = channel(Y + V * v2g + U * u2g);
        const uint32_t B = channel(Y + U * u2b);
        uint32_t A = 255;
        if constexpr (Alpha)
            A = uint32_t(std::min((to15<Sample, Shift>(a[i]) + 64) >> 7, 255));
        // Byte 0 holds the lowest bits, so after the memcpy below RGBA reads R, G, B, A in memory
        // on a little-endian host; BGR leaves the top byte zero.
        if constexpr (Order == PixelOrder::rgba)
            return R | G << 8 | B << 16 | A << 24;
        else if constexpr (Order == PixelOrder::bgra)
            return B | G << 8 | R << 16 | A << 24;
        else
            return B | G << 8 | R << 16;
    };
    if constexpr (Order != PixelOrder::bgr) {
        for (int i = 0; i < width; ++i) {
            const uint32_t packed = pixel(i);
            std::memcpy(dst + 4 * int64_t(i), &packed, 4);
        }
    } else {
        // Blocks of pixels made four bytes each, then packed into three.
        constexpr int block = 64;
        uint32_t pixels[block];
        for (int start = 0; start < width; start += block) {
            const int count = std::min(block, width - start);
            for (int i = 0; i < count; ++i)
                pixels[i] = pixel(start + i);
            uint8_t *out = dst + 3 * int64_t(start);
            int i = 0;
            for (; i + 4 <= count; i += 4, out += 12) {
                const uint32_t p0 = pixels[i], p1 = pixels[i + 1], p2 = pixels[i + 2], p3 = pixels[i + 3];
                // Four pixels with zero top bytes become three words: p0's three bytes plus p1's
                // first byte, then p1's other two and p2's first two, then p2's last byte and all
                // three of p3.
                const uint32_t words[3] = {p0 | p1 << 24, p1 >> 8 | p2 << 16, p2 >> 16 | p3 << 8};
                std::memcpy(out, words, 12);
            }
            // Fewer than four pixels left in the block are written a byte at a time.
            for (; i < count; ++i, out += 3) {
                out[0] = uint8_t(pixels[i]);
                out[1] = uint8_t(pixels[i] >> 8);
                out[2] = uint8_t(pixels[i] >> 16);
            }
        }
    }
}

template<typename Sample, int Shift, bool Alpha, PixelOrder Order>
void rowPlain(const uint8_t *y,
              const uint8_t *u,
              const uint8_t *v,
              const uint8_t *a,
              uint8_t *dst,
              int width,
              const YuvToRgb::Coefficients &c)
{
    // An ordinary function wrapping the always-inlined kernel, so pick can hand out its address as
    // a RowFunction.
    rowKernel<Sample, Shift, Alpha, Order>(y, u, v, a, dst, width, c);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same arithmetic written out in AVX2, eight pixels at a time in 32-bit lanes, so its speed does
// not rest on how far the optimiser vectorises a loop at the build's optimisation level. The lanes
// wrap around as the portable build's 32-bit arithmetic does, and a row's last pixels (fewer than
// eight) go through the portable build, so both give the same bytes for any sample values.

// Eight samples into the scaler's 15 bits.
template<typename Sample, int Shift>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load15(const Sample *samples)
{
    // Eight bytes loaded and zero-extended into eight 32-bit lanes.
    if constexpr (sizeof(Sample) == 1) {
        // 255 × 128 stays below the 15-bit limit.
        return _mm256_slli_epi32(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(samples))), Shift);
    } else {
        // A 16-bit word may hold more than its depth's top value; the scaler stops it at the limit.
        const __m256i wide
            = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(samples)));
        // Sixteen bytes hold eight 16-bit samples; the same 32767 limit as to15 applies.
        return _mm256_min_epi32(_mm256_slli_epi32(wide, Shift), _mm256_set1_epi32(32767));
    }
}

// Clamps to 30 bits as a signed value, and keeps the top 8.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i channel8(__m256i value)
{
    // Signed clamp as in channel(), so lanes that wrapped negative become 0.
    const __m256i clamped
        = _mm256_min_epi32(_mm256_max_epi32(value, _mm256_setzero_si256()), _mm256_set1_epi32((1 << 30) - 1));
    return _mm256_srli_epi32(clamped, 22);
}

template<typename Sample, int Shift, bool Alpha, PixelOrder Order>
[[gnu::target("avx2")]] void rowAvx2(const uint8_t *yBytes,
                                     const uint8_t *uBytes,
                                     const uint8_t *vBytes,
                                     const uint8_t *aBytes,
                                     uint8_t *dst,
                                     int width,
                                     const YuvToRgb::Coefficients &c)
{
    const Sample *y = reinterpret_cast<const Sample *>(yBytes);
    const Sample *u = reinterpret_cast<const Sample *>(uBytes);
    const Sample *v = reinterpret_cast<const Sample *>(vBytes);
    const Sample *a = reinterpret_cast<const Sample *>(aBytes);
    const __m256i yOffset = _mm256_set1_epi32(c.yOffset), yCoeff = _mm256_set1_epi32(c.yCoeff),
                  v2r = _mm256_set1_epi32(c.v2r), v2g = _mm256_set1_epi32(c.v2g),
                  u2g = _mm256_set1_epi32(c.u2g), u2b = _mm256_set1_epi32(c.u2b);
    const __m256i yRound = _mm256_set1_epi32(1 << 21), chromaZero = _mm256_set1_epi32(128 << 7);
    // B, G, R, 0 in each 32-bit lane to B, G, R packed: twelve bytes at the bottom of each 128-bit
    // half, then the two halves' twelve bytes side by side.
    // clang-format off
    const __m256i packThree = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                               0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // clang-format on
    const __m256i joinHalves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    int i = 0;
    // Only whole groups of eight; _mm256_mullo_epi32 keeps the low 32 bits, matching the portable
    // build's unsigned wrap-around.
    for (; i + 8 <= width; i += 8) {
        const __m256i Y = _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_slli_epi32(load15<Sample, Shift>(y + i), 2), yOffset),
                               yCoeff),
            yRound);
        const __m256i U = _mm256_slli_epi32(_mm256_sub_epi32(load15<Sample, Shift>(u + i), chromaZero), 2);
        const __m256i V = _mm256_slli_epi32(_mm256_sub_epi32(load15<Sample, Shift>(v + i), chromaZero), 2);
        const __m256i R = channel8(_mm256_add_epi32(Y, _mm256_mullo_epi32(V, v2r)));
        const __m256i G = channel8(
            _mm256_add_epi32(_mm256_add_epi32(Y, _mm256_mullo_epi32(V, v2g)), _mm256_mullo_epi32(U, u2g)));
        const __m256i B = channel8(_mm256_add_epi32(Y, _mm256_mullo_epi32(U, u2b)));
        // BGRA and BGR put B in the low byte and RGBA puts R there; the ternary is chosen per
        // instantiation.
        const __m256i first = Order == PixelOrder::rgba ? R : B, third = Order == PixelOrder::rgba ? B : R;
        __m256i packed
            = _mm256_or_si256(_mm256_or_si256(first, _mm256_slli_epi32(G, 8)), _mm256_slli_epi32(third, 16));
        if constexpr (Order == PixelOrder::bgr) {
            // After the shuffle each half holds twelve useful bytes in its low three dwords; the
            // permute gathers dwords 0–2 and 4–6 into 24 contiguous bytes, stored as 16 + 8, so
            // nothing past pixel i + 7 is written.
            const __m256i three
                = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, packThree), joinHalves);
            uint8_t *out = dst + 3 * int64_t(i);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(three));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), _mm256_extracti128_si256(three, 1));
        } else {
            // Alpha uses the portable rounding, (sample + 64) >> 7, capped at 255.
            __m256i A = _mm256_set1_epi32(255);
            if constexpr (Alpha)
                A = _mm256_min_epi32(
                    _mm256_srli_epi32(_mm256_add_epi32(load15<Sample, Shift>(a + i), _mm256_set1_epi32(64)),
                                      7),
                    A);
            packed = _mm256_or_si256(packed, _mm256_slli_epi32(A, 24));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 4 * int64_t(i)), packed);
        }
    }
    // The remaining 1–7 pixels take the portable path; a missing alpha pointer stays null instead
    // of being offset.
    if (i < width)
        rowKernel<Sample, Shift, Alpha, Order>(yBytes + i * sizeof(Sample),
                                               uBytes + i * sizeof(Sample),
                                               vBytes + i * sizeof(Sample),
                                               aBytes ? aBytes + i * sizeof(Sample) : nullptr,
                                               dst + int64_t(i) * bytesPerPixel(Order),
                                               width - i,
                                               c);
}

bool hasAvx2()
{
    // Queried once; the static local is initialised once even when several threads call this at
    // the same time.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

template<typename Sample, int Shift, bool Alpha, PixelOrder Order>
YuvToRgb::RowFunction pick(YuvToRgb::Kernel kernel)
{
#if defined(__x86_64__) && defined(__GNUC__)
    // Only Kernel::fastest uses AVX2, and only on a CPU that has it; Kernel::portable always gets
    // rowPlain.
    if (kernel == YuvToRgb::Kernel::fastest && hasAvx2())
        return rowAvx2<Sample, Shift, Alpha, Order>;
#endif
    return rowPlain<Sample, Shift, Alpha, Order>;
}

template<typename Sample, int Shift, bool Alpha>
YuvToRgb::RowFunction pickOrder(PixelOrder order, YuvToRgb::Kernel kernel)
{
    switch (order) {
    case PixelOrder::rgba: return pick<Sample, Shift, Alpha, PixelOrder::rgba>(kernel);
    case PixelOrder::bgra: return pick<Sample, Shift, Alpha, PixelOrder::bgra>(kernel);
    // BGR has no alpha byte, so the alpha plane is ignored and one instantiation serves both.
    case PixelOrder::bgr: return pick<Sample, Shift, false, PixelOrder::bgr>(kernel);
    }
    // Reached only for an order value outside the three enumerators.
    return nullptr;
}

// 8-bit samples enter the scaler × 128; 10- and 12-bit ones × 32 and × 8.
YuvToRgb::RowFunction rowFunction(int format, PixelOrder order, YuvToRgb::Kernel kernel)
{
    switch (format) {
    case AV_PIX_FMT_YUV444P:
    // YUVJ444P is the full-range 8-bit variant; prepare forces full-range coefficients for it.
    case AV_PIX_FMT_YUVJ444P: return pickOrder<uint8_t, 7, false>(order, kernel);
    case AV_PIX_FMT_YUVA444P: return pickOrder<uint8_t, 7, true>(order, kernel);
    case AV_PIX_FMT_YUV444P10LE: return pickOrder<uint16_t, 5, false>(order, kernel);
    case AV_PIX_FMT_YUVA444P10LE: return pickOrder<uint16_t, 5, true>(order, kernel);
    case AV_PIX_FMT_YUV444P12LE: return pickOrder<uint16_t, 3, false>(order, kernel);
    case AV_PIX_FMT_YUVA444P12LE: return pickOrder<uint16_t, 3, true>(order, kernel);
    // Any other format gives null, which makes takes() and prepare() return false.
    default: return nullptr;
    }
}

// Rounds a 16.16 fixed-point value to a 16-bit integer the way the scaler does.
int32_t roundToInt16(int64_t value)
{
    // Adding 2^15 before the arithmetic shift rounds to nearest, ties upward; results below
    // −0x7FFF become −0x8000 and those above 0x7FFF become 0x7FFF.
    const int64_t rounded = (value + (1 << 15)) >> 16;
    if (rounded < -0x7FFF)
        return -0x8000;
    if (rounded > 0x7FFF)
        return 0x7FFF;
    return int32_t(rounded);
}

} // namespace

bool YuvToRgb::takes(int format)
{
    // Every supported format has an RGBA portable function, so this tests the format alone,
    // whatever the CPU.
    return rowFunction(format, PixelOrder::rgba, Kernel::portable) != nullptr;
}

YuvToRgb::Coefficients YuvToRgb::coefficients(int matrix, bool fullRange)
{
    const int *table = sws_getCoefficients(matrix);
    // The last two table entries are negated so that the green terms carry their own sign when
    // added in the row kernels.
    int64_t crv = table[0], cbu = table[1], cgu = -int64_t(table[2]), cgv = -int64_t(table[3]);
    int64_t cy = 1 << 16, oy = 0;
    if (!fullRange) {
        // Limited range stretches luma by 255/219 and subtracts 16: cy = 65536 × 255 / 219 = 76309
        // in 16.16.
        cy = (cy * 255) / 219;
        oy = 16 << 16;
    } else {
        // Full-range input scales every chroma term by 224/255.
        crv = (crv * 224) / 255;
        cbu = (cbu * 224) / 255;
        cgu = (cgu * 224) / 255;
        cgv = (cgv * 224) / 255;
    }
    Coefficients c;
    // Shifting left by 13 and then rounding away 16 bits divides by 8: full range gives yCoeff =
    // 8192, and limited range gives 76309 / 8 ≈ 9539.
    c.yCoeff = roundToInt16(cy << 13);
    // 16 << 16, shifted left 9 and rounded, gives 16 << 9, which is luma 16 in the kernel's 15-bit
    // × 4 scale.
    c.yOffset = roundToInt16(oy << 9);
    c.v2r = roundToInt16(crv << 13);
    c.v2g = roundToInt16(cgv << 13);
    c.u2g = roundToInt16(cgu << 13);
    c.u2b = roundToInt16(cbu << 13);
    return c;
}

bool YuvToRgb::prepare(int format, int matrix, bool fullRange, PixelOrder order, Kernel kernel)
{
    // A null function leaves the previous coefficients in place; convertRows must not be called
    // after a false return.
    m_row = rowFunction(format, order, kernel);
    if (!m_row)
        return false;
    m_coefficients = coefficients(matrix, fullRange || format == AV_PIX_FMT_YUVJ444P);
    return true;
}

// Rows y0 to y0 + rows − 1 are converted in turn, dst moving one stride per row; each row is
// frame.width pixels wide.
void YuvToRgb::convertRows(const AVFrame &frame, int y0, int rows, uint8_t *dst, int64_t stride) const
{
    for (int row = y0; row < y0 + rows; ++row, dst += stride) {
        // Formats without an alpha plane have no data[3], and their row functions never read the
        // pointer.
        const uint8_t *alpha = frame.data[3] ? frame.data[3] + int64_t(row) * frame.linesize[3] : nullptr;
        m_row(frame.data[0] + int64_t(row) * frame.linesize[0],
              frame.data[1] + int64_t(row) * frame.linesize[1],
              frame.data[2] + int64_t(row) * frame.linesize[2],
              alpha,
              dst,
              frame.width,
              m_coefficients);
    }
}
