#include "PictureTurn.h"

#include "media/ExifOrientation.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>

PictureTurn PictureTurn::fromDisplayMatrix(const int32_t *matrix)
{
    if (!matrix)
        return {};
    const int32_t a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
    // A right angle's matrix has two zeros; a value far below the others is a rounded zero.
    const int64_t largest = std::max({std::llabs(a), std::llabs(b), std::llabs(c), std::llabs(d)});
    auto zero = [largest](int32_t v) { return std::llabs(v) * 64 < largest; };
    auto sign = [](int32_t v) { return v < 0 ? -1 : 1; };
    if (zero(b) && zero(c) && !zero(a) && !zero(d))
        return {sign(a), 0, 0, sign(d)};
    if (zero(a) && zero(d) && !zero(b) && !zero(c))
        return {0, sign(b), sign(c), 0};
    return {};
}

PictureTurn PictureTurn::fromExifOrientation(int orientation)
{
    switch (orientation) {
    case 2: return {-1, 0, 0, 1}; // mirrored left to right
    case 3: return {-1, 0, 0, -1}; // upside down
    case 4: return {1, 0, 0, -1}; // mirrored top to bottom
    case 5: return {0, 1, 1, 0}; // mirrored along the diagonal from the top left
    case 6: return {0, 1, -1, 0}; // lying on its left side: turned a quarter clockwise to stand
    case 7: return {0, -1, -1, 0}; // mirrored along the diagonal from the top right
    case 8: return {0, -1, 1, 0}; // lying on its right side: turned a quarter anticlockwise
    default: return {};
    }
}

PictureTurn PictureTurn::ofStream(const AVStream *stream, const QString &path, bool still)
{
    // The JPEG decoder gives a picture's EXIF orientation only with the decoded picture; reading it
    // from the file lets a still be described before it is decoded.
    if (still && stream->codecpar->codec_id == AV_CODEC_ID_MJPEG)
        return fromExifOrientation(ExifOrientation::ofJpeg(path));
    return fromDisplayMatrix(reinterpret_cast<const int32_t *>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)));
}

namespace {

// Walks the upright picture in tiles, so that a turn reading the decoded picture's columns stays in
// the cache: each upright row of a tile reads the decoded picture `step` bytes apart.
template<int pixelBytes>
void turnTiles(const uint8_t *origin,
               int64_t step,
               int64_t rowStep,
               int width,
               int height,
               uint8_t *dst,
               int64_t dstStride)
{
    constexpr int tile = 32;
    for (int y0 = 0; y0 < height; y0 += tile) {
        const int yEnd = std::min(height, y0 + tile);
        for (int x0 = 0; x0 < width; x0 += tile) {
            const int xEnd = std::min(width, x0 + tile);
            for (int y = y0; y < yEnd; ++y) {
                const uint8_t *from = origin + y * rowStep + x0 * step;
                uint8_t *to = dst + y * dstStride + int64_t(x0) * pixelBytes;
                for (int x = x0; x < xEnd; ++x, from += step, to += pixelBytes)
                    std::memcpy(to, from, pixelBytes);
            }
        }
    }
}

} // namespace

void PictureTurn::apply(const uint8_t *src,
                        int64_t srcStride,
                        int width,
                        int height,
                        int pixelBytes,
                        uint8_t *dst,
                        int64_t dstStride) const
{
    // Upright (X, Y) shows decoded (a·X′ + b·Y′, c·X′ + d·Y′), where (X′, Y′) is (X, Y) less the move
    // that brought the turned picture to (0, 0): the turn's inverse is its transpose.
    const int ox = -(std::min(0, m_a * (width - 1)) + std::min(0, m_c * (height - 1)));
    const int oy = -(std::min(0, m_b * (width - 1)) + std::min(0, m_d * (height - 1)));
    const int64_t x0 = -int64_t(m_a) * ox - int64_t(m_b) * oy;
    const int64_t y0 = -int64_t(m_c) * ox - int64_t(m_d) * oy;
    const uint8_t *origin = src + y0 * srcStride + x0 * pixelBytes;
    const int64_t step = int64_t(m_a) * pixelBytes + m_c * srcStride;
    const int64_t rowStep = int64_t(m_b) * pixelBytes + m_d * srcStride;
    const int outWidth = uprightWidth(width, height), outHeight = uprightHeight(width, height);
    switch (pixelBytes) {
    case 1: turnTiles<1>(origin, step, rowStep, outWidth, outHeight, dst, dstStride); break;
    case 2: turnTiles<2>(origin, step, rowStep, outWidth, outHeight, dst, dstStride); break;
    case 3: turnTiles<3>(origin, step, rowStep, outWidth, outHeight, dst, dstStride); break;
    case 4: turnTiles<4>(origin, step, rowStep, outWidth, outHeight, dst, dstStride); break;
    case 6: turnTiles<6>(origin, step, rowStep, outWidth, outHeight, dst, dstStride); break;
    case 8: turnTiles<8>(origin, step, rowStep, outWidth, outHeight, dst, dstStride); break;
    default: break;
    }
}

namespace {

// A format's planes as a turn sees them: the bytes a pixel of each takes (its components together:
// one sample, or packed ones; 0 for no plane) and whether it holds subsampled chroma alone. False for
// a format whose planes cannot be turned as they are.
bool planesOf(const AVPixFmtDescriptor *desc, bool swapsSides, int planeBytes[4], bool subsampled[4])
{
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)))
        return false;
    if (swapsSides && desc->log2_chroma_w != desc->log2_chroma_h)
        return false;
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor &comp = desc->comp[c];
        planeBytes[comp.plane] = std::max(planeBytes[comp.plane], comp.step);
        if ((c == 1 || c == 2) && desc->nb_components > 2 && !(desc->flags & AV_PIX_FMT_FLAG_RGB))
            subsampled[comp.plane] = true;
    }
    for (int plane = 0; plane < 4; ++plane) {
        const int bytes = planeBytes[plane];
        if (bytes && (bytes == 5 || bytes == 7 || bytes > 8))
            return false;
        // Luma and chroma packed together (packed 4:2:2): the chroma has no plane of its own.
        if (bytes && subsampled[plane] && desc->comp[0].plane == plane)
            return false;
    }
    return true;
}

} // namespace

bool PictureTurn::takes(int format) const
{
    int planeBytes[4] = {};
    bool subsampled[4] = {};
    return planesOf(av_pix_fmt_desc_get(AVPixelFormat(format)), swapsSides(), planeBytes, subsampled);
}

bool PictureTurn::applyTo(const AVFrame *frame, AVFrame *out) const
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    int planeBytes[4] = {};
    bool subsampled[4] = {};
    if (!planesOf(desc, swapsSides(), planeBytes, subsampled))
        return false;

    const int width = uprightWidth(frame->width, frame->height);
    const int height = uprightHeight(frame->width, frame->height);
    const bool fits = out->format == frame->format && out->width == width && out->height == height
                      && out->buf[0] && av_frame_is_writable(out);
    if (!fits) {
        av_frame_unref(out);
        out->format = frame->format;
        out->width = width;
        out->height = height;
        if (av_frame_get_buffer(out, 0) < 0) {
            av_frame_unref(out);
            return false;
        }
    }
    for (int plane = 0; plane < 4; ++plane) {
        if (!planeBytes[plane])
            continue;
        const int w = subsampled[plane] ? AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w) : frame->width;
        const int h = subsampled[plane] ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
        apply(frame->data[plane],
              frame->linesize[plane],
              w,
              h,
              planeBytes[plane],
              out->data[plane],
              out->linesize[plane]);
    }
    // The properties are copied afresh: a reused frame's side data would otherwise pile up.
    while (out->nb_side_data > 0)
        av_frame_remove_side_data(out, out->side_data[0]->type);
    av_frame_copy_props(out, frame);
    return true;
}
