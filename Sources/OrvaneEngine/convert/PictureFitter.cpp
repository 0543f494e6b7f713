/*
 * Fits an R, G, B, A picture (4 bytes a pixel) into an output frame: scaled to fit while keeping
 * its shown shape, centred, with black bars that are transparent when keyedBars is set and opaque
 * otherwise. Scaling goes through a KeyedScaler when keyed, else a bicubic swscale context; each
 * is made on first use and kept for one path (whole picture, one field, or a progressive picture
 * into a field). fit() copies straight through when nothing changes, otherwise fills the bars and
 * then scales the whole picture or each field on its own. weave() instead turns two progressive
 * pictures into the two fields of one frame.
 */
#include "PictureFitter.h"

#include "KeyedScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// Throws rather than returning null, so callers never keep a null context.
SwsContext *makeScaler(int sw, int sh, int dw, int dh)
{
    SwsContext *context = sws_getContext(
        sw, sh, AV_PIX_FMT_RGBA, dw, dh, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!context)
        throw std::runtime_error("the picture scaler could not be set up");
    return context;
}

} // namespace

PictureFitter::PictureFitter(int srcWidth,
                             int srcHeight,
                             int dstWidth,
                             int dstHeight,
                             bool keyedBars,
                             bool fieldwise,
                             bool keyed,
                             bool unscaled,
                             double pixelAspect)
    : m_srcW(srcWidth)
    , m_srcH(srcHeight)
    , m_dstW(dstWidth)
    , m_dstH(dstHeight)
    , m_keyedBars(keyedBars)
    , m_fieldwise(fieldwise)
    , m_keyed(keyed)
{
    // Example: 720×576 with pixelAspect 1.0 into 1920×1080 gives scale = min(2.667, 1.875) =
    // 1.875, so fitW = 1350, fitH = 1080, fitX = 285, fitY = 0.
    const double shownWidth = unscaled ? srcWidth : srcWidth * pixelAspect;
    const double scale
        = unscaled ? 1.0 : std::min(double(dstWidth) / shownWidth, double(dstHeight) / srcHeight);
    // A picture one line short of its frame on both sides would otherwise be stretched by a line.
    m_fitW = std::clamp(int(std::lround(shownWidth * scale)), 1, dstWidth);
    m_fitH = std::clamp(int(std::lround(srcHeight * scale)), 1, dstHeight);
    // An odd margin leaves the extra column or line on the right or bottom: a margin of 5 gives
    // fitX 2, with 3 on the right.
    m_fitX = (dstWidth - m_fitW) / 2;
    m_fitY = (dstHeight - m_fitH) / 2;
    if (fieldwise) {
        // Fields must land on lines of their own parity and hold the same number of lines.
        m_fitY &= ~1;
        // An even height of at least 2 gives each field fitH / 2 lines.
        m_fitH = std::max(2, m_fitH & ~1);
    }
    // A straight copy is only right when no scaling, no bars and no field handling are needed.
    m_passThrough = !fieldwise && m_fitW == srcWidth && m_fitH == srcHeight && srcWidth == dstWidth
                    && srcHeight == dstHeight;
}

PictureFitter::~PictureFitter()
{
    sws_freeContext(m_whole);
    sws_freeContext(m_field);
    sws_freeContext(m_frameToField);
}

void PictureFitter::fillBars(uint8_t *dst, int64_t dstStride) const
{
    // Black with alpha 0 for keyed bars, alpha 255 otherwise.
    const uint8_t bar[4] = {0, 0, 0, uint8_t(m_keyedBars ? 0 : 255)};
    auto fillRow = [&](uint8_t *row, int from, int count) {
        uint8_t *p = row + int64_t(from) * 4;
        for (int x = 0; x < count; ++x, p += 4)
            std::memcpy(p, bar, 4);
    };
    for (int y = 0; y < m_dstH; ++y) {
        uint8_t *row = dst + y * dstStride;
        // Rows outside the fitted band are barred across the full width; rows inside it get only
        // their left and right margins.
        if (y < m_fitY || y >= m_fitY + m_fitH) {
            fillRow(row, 0, m_dstW);
        } else {
            fillRow(row, 0, m_fitX);
            fillRow(row, m_fitX + m_fitW, m_dstW - m_fitX - m_fitW);
        }
    }
}

void PictureFitter::resample(SwsContext *&plain,
                             std::unique_ptr<KeyedScaler> &keyed,
                             int srcH,
                             int dstH,
                             const uint8_t *src,
                             int64_t srcStride,
                             uint8_t *dst,
                             int64_t dstStride)
{
    // Each path has its own scaler slot, so the sizes fixed when one is first made stay valid for
    // every later call on that path.
    if (m_keyed) {
        if (!keyed)
            keyed = std::make_unique<KeyedScaler>(m_srcW, srcH, m_fitW, dstH);
        keyed->scale(src, srcStride, dst, dstStride);
        return;
    }
    if (!plain)
        plain = makeScaler(m_srcW, srcH, m_fitW, dstH);
    const uint8_t *srcPlanes[1] = {src};
    // swscale takes strides as int.
    const int srcStrides[1] = {int(srcStride)};
    uint8_t *dstPlanes[1] = {dst};
    const int dstStrides[1] = {int(dstStride)};
    sws_scale(plain, srcPlanes, srcStrides, 0, srcH, dstPlanes, dstStrides);
}

void PictureFitter::scaleWhole(const uint8_t *src, int64_t srcStride, uint8_t *dst, int64_t dstStride)
{
    // Same size: no scaler is made at all.
    if (m_srcW == m_fitW && m_srcH == m_fitH) {
        // Same size: the lines as they are.
        uint8_t *to = dst + m_fitY * dstStride + int64_t(m_fitX) * 4;
        for (int y = 0; y < m_srcH; ++y)
            std::memcpy(to + y * dstStride, src + y * srcStride, size_t(m_fitW) * 4);
        return;
    }
    resample(m_whole,
             m_keyedWhole,
             m_srcH,
             m_fitH,
             src,
             srcStride,
             dst + m_fitY * dstStride + int64_t(m_fitX) * 4,
             dstStride);
}

void PictureFitter::scaleField(
    const uint8_t *src, int64_t srcStride, int parity, uint8_t *dst, int64_t dstStride)
{
    const int srcLines = std::max(1, m_srcH / 2);
    const uint8_t *from = src + (m_srcH > 1 ? parity : 0) * srcStride;
    uint8_t *to = dst + (m_fitY + parity) * dstStride + int64_t(m_fitX) * 4;
    if (m_srcW == m_fitW && srcLines == m_fitH / 2) {
        // Same size: copy the lines (the scaler's own copy would run over the other field's lines).
        for (int y = 0; y < srcLines; ++y)
            std::memcpy(to + y * 2 * dstStride, from + y * 2 * srcStride, size_t(m_fitW) * 4);
        return;
    }
    // Doubled strides make the scaler see one field's lines as consecutive lines, on both the
    // source and the output side.
    resample(m_field, m_keyedField, srcLines, m_fitH / 2, from, srcStride * 2, to, dstStride * 2);
}

void PictureFitter::fit(const uint8_t *src, int64_t srcStride, uint8_t *dst, int64_t dstStride)
{
    if (m_passThrough) {
        for (int y = 0; y < m_dstH; ++y)
            std::memcpy(dst + y * dstStride, src + y * srcStride, size_t(m_dstW) * 4);
        return;
    }
    fillBars(dst, dstStride);
    if (m_fieldwise) {
        scaleField(src, srcStride, 0, dst, dstStride);
        scaleField(src, srcStride, 1, dst, dstStride);
    } else {
        scaleWhole(src, srcStride, dst, dstStride);
    }
}

void PictureFitter::scaleFrameToField(
    const uint8_t *src, int64_t srcStride, int parity, uint8_t *dst, int64_t dstStride)
{
    // A field of another size is made from every line of its progressive picture: dropping the other
    // parity's lines first would halve the picture's vertical detail.
    if (m_srcW == m_fitW && m_srcH == m_fitH) {
        // Same size, so the lines of that parity are taken as they are.
        scaleField(src, srcStride, parity, dst, dstStride);
        return;
    }
    // Every source line is scaled into fitH / 2 field lines, written every other output line from
    // the field's parity.
    resample(m_frameToField,
             m_keyedFrameToField,
             m_srcH,
             m_fitH / 2,
             src,
             srcStride,
             dst + (m_fitY + parity) * dstStride + int64_t(m_fitX) * 4,
             dstStride * 2);
}

void PictureFitter::weave(const uint8_t *first,
                          const uint8_t *second,
                          int64_t srcStride,
                          bool bottomFirst,
                          uint8_t *dst,
                          int64_t dstStride)
{
    fillBars(dst, dstStride);
    // The first picture goes on the even lines unless the bottom field comes first.
    const int firstParity = bottomFirst ? 1 : 0;
    scaleFrameToField(first, srcStride, firstParity, dst, dstStride);
    scaleFrameToField(second, srcStride, 1 - firstParity, dst, dstStride);
}
