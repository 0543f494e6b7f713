#include "FrameConverter.h"

#include "core/CpuBudget.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace {

void keepBuffer(void *, uint8_t *) { }

bool fullRange(const AVFrame *frame)
{
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return frame->color_range == AVCOL_RANGE_JPEG;
    }
}

// The scaler's own B, G, R, A or B, G, R output where it is known to give the same bytes as its R, G,
// B, A output reordered: unscaled YUV without chroma subsampling, which goes through the scaler's
// full-chroma packed writer for every one of these orders. Elsewhere (4:2:2 among them) the orders
// can take paths that round differently, so R, G, B, A is made and reordered.
bool fullChromaYuv(const AVFrame *frame)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    return desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM))
           && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) && desc->nb_components >= 3 && desc->log2_chroma_w == 0
           && desc->log2_chroma_h == 0;
}

int formatOf(PixelOrder order)
{
    switch (order) {
    case PixelOrder::rgba: return AV_PIX_FMT_RGBA;
    case PixelOrder::bgra: return AV_PIX_FMT_BGRA;
    case PixelOrder::bgr: return AV_PIX_FMT_BGR24;
    }
    return AV_PIX_FMT_RGBA;
}

int directFormat(const AVFrame *frame, int width, int height, PixelOrder order)
{
    if (order == PixelOrder::rgba || frame->width != width || frame->height != height
        || !fullChromaYuv(frame))
        return AV_PIX_FMT_RGBA;
    return formatOf(order);
}

} // namespace

int FrameConverter::defaultMatrix(int height)
{
    return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

int FrameConverter::matrixOf(const AVFrame &frame)
{
    switch (frame.colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    default: return defaultMatrix(frame.height);
    }
}

namespace {

// A scaler for `rows` rows of frames like `frame` at their own width, on one thread, read with `matrix`.
SwsContext *bandContext(const AVFrame *frame, int rows, int matrix, int dstFormat)
{
    SwsContext *context = sws_alloc_context();
    if (!context)
        return nullptr;
    av_opt_set_int(context, "srcw", frame->width, 0);
    av_opt_set_int(context, "srch", rows, 0);
    av_opt_set_int(context, "src_format", frame->format, 0);
    av_opt_set_int(context, "dstw", frame->width, 0);
    av_opt_set_int(context, "dsth", rows, 0);
    av_opt_set_int(context, "dst_format", dstFormat, 0);
    av_opt_set_int(context, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(context, "threads", 1, 0);
    if (sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    const int *coefficients = sws_getCoefficients(matrix);
    sws_setColorspaceDetails(
        context, coefficients, fullRange(frame) ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    return context;
}

} // namespace

FrameConverter::FrameConverter(int threads)
    : m_dst(av_frame_alloc())
    , m_threads(threads > 0 ? threads : CpuBudget::scalerThreads())
{ }

FrameConverter::~FrameConverter()
{
    for (Band &band : m_bands)
        sws_freeContext(band.context);
    sws_freeContext(m_sws);
    av_frame_free(&m_dst);
}

bool FrameConverter::prepare(const AVFrame *frame, int width, int height, int dstFormat)
{
    if (m_sws && frame->width == m_width && frame->height == m_height && width == m_outWidth
        && height == m_outHeight && frame->format == m_format && frame->colorspace == m_colorspace
        && frame->color_range == m_range && dstFormat == m_dstFormat)
        return true;
    sws_freeContext(m_sws);
    m_sws = sws_alloc_context();
    if (!m_sws)
        return false;
    av_opt_set_int(m_sws, "srcw", frame->width, 0);
    av_opt_set_int(m_sws, "srch", frame->height, 0);
    av_opt_set_int(m_sws, "src_format", frame->format, 0);
    av_opt_set_int(m_sws, "dstw", width, 0);
    av_opt_set_int(m_sws, "dsth", height, 0);
    av_opt_set_int(m_sws, "dst_format", dstFormat, 0);
    // Subsampled chroma of more than 8 bits is interpolated to full width before the colour is made:
    // the scaler's other packed writer goes through 8-bit tables and reads 10-bit 4:2:2 up to three
    // levels off. 8-bit YUV reads the same either way, and faster so.
    const AVPixFmtDescriptor *source = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const bool deepSubsampled = source && !(source->flags & AV_PIX_FMT_FLAG_RGB) && source->nb_components >= 3
                                && source->comp[0].depth > 8 && source->log2_chroma_w > 0;
    av_opt_set_int(m_sws, "sws_flags", SWS_BICUBIC | (deepSubsampled ? SWS_FULL_CHR_H_INT : 0), 0);
    av_opt_set_int(m_sws, "threads", m_threads, 0);
    if (sws_init_context(m_sws, nullptr, nullptr) < 0) {
        sws_freeContext(m_sws);
        m_sws = nullptr;
        return false;
    }
    if (source && !(source->flags & AV_PIX_FMT_FLAG_RGB) && source->nb_components >= 3) {
        const int *coefficients = sws_getCoefficients(matrixOf(*frame));
        sws_setColorspaceDetails(
            m_sws, coefficients, fullRange(frame) ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    m_width = frame->width;
    m_height = frame->height;
    m_outWidth = width;
    m_outHeight = height;
    m_format = frame->format;
    m_colorspace = frame->colorspace;
    m_range = frame->color_range;
    m_dstFormat = dstFormat;
    return true;
}

bool FrameConverter::useFast(const AVFrame *frame, PixelOrder order)
{
    if (!YuvToRgb::takes(frame->format))
        return false;
    const FastKind kind {frame->format, matrixOf(*frame), fullRange(frame), order};
    if (m_fastReady >= 0 && m_fastChecks[size_t(m_fastReady)].kind == kind)
        return true;
    auto check = std::find_if(
        m_fastChecks.begin(), m_fastChecks.end(), [&](const FastCheck &c) { return c.kind == kind; });
    if (check == m_fastChecks.end()) {
        m_fastChecks.push_back({kind, fastPathAgrees(frame, order)});
        check = m_fastChecks.end() - 1;
    }
    m_fastReady = -1;
    if (!check->agrees || !m_fast.prepare(kind.format, kind.matrix, kind.fullRange, order))
        return false;
    m_fastReady = int(check - m_fastChecks.begin());
    return true;
}

bool FrameConverter::fastPathAgrees(const AVFrame *like, PixelOrder order)
{
    YuvToRgb fast;
    const int matrix = matrixOf(*like);
    if (!fast.prepare(like->format, matrix, fullRange(like), order))
        return false;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(like->format));
    if (!desc)
        return false;
    // An odd width, so the last pixels of a row are not a whole vector.
    constexpr int width = 1031, rows = 8;
    AVFrame *test = av_frame_alloc();
    if (!test)
        return false;
    test->format = like->format;
    test->width = width;
    test->height = rows;
    test->colorspace = like->colorspace;
    test->color_range = like->color_range;
    bool agrees = false;
    std::vector<uint8_t> mine, theirs;
    SwsContext *scaler = nullptr;
    if (av_frame_get_buffer(test, 0) >= 0) {
        // First every combination of eight telling values over the planes (the ends, the legal
        // range's ends, mid-grey and their neighbours), then pseudo-random samples.
        const int depth = desc->comp[0].depth;
        const int top = (1 << depth) - 1, step = 1 << (depth - 8);
        const int telling[8] = {0, 1, 16 * step, 128 * step, 235 * step, 240 * step, top - 1, top};
        uint32_t seed = 12345;
        const int planes = desc->nb_components;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x) {
                const int index = y * width + x;
                for (int plane = 0; plane < planes; ++plane) {
                    int value;
                    if (index < (1 << (3 * planes))) {
                        value = telling[(index >> (3 * plane)) & 7];
                    } else {
                        seed = seed * 1664525u + 1013904223u;
                        value = int((seed >> 8) % uint32_t(top + 1));
                    }
                    uint8_t *row = test->data[plane] + int64_t(y) * test->linesize[plane];
                    if (depth > 8)
                        reinterpret_cast<uint16_t *>(row)[x] = uint16_t(value);
                    else
                        row[x] = uint8_t(value);
                }
            }
        const int bytes = bytesPerPixel(order);
        mine.assign(size_t(width) * rows * bytes, 0);
        theirs.assign(size_t(width) * rows * bytes, 1);
        fast.convertRows(*test, 0, rows, mine.data(), int64_t(width) * bytes);
        scaler = bandContext(test, rows, matrix, formatOf(order));
        uint8_t *target[4] = {theirs.data(), nullptr, nullptr, nullptr};
        const int targetStrides[4] = {width * bytes, 0, 0, 0};
        agrees = scaler
                 && sws_scale(scaler, test->data, test->linesize, 0, rows, target, targetStrides) == rows
                 && mine == theirs;
    }
    sws_freeContext(scaler);
    av_frame_free(&test);
    return agrees;
}

bool FrameConverter::convertsRows(const AVFrame *frame)
{
    return fullChromaYuv(frame);
}

bool FrameConverter::convertRows(const AVFrame *frame, int y0, int rows, uint8_t *dst, PixelOrder order)
{
    const int direct = formatOf(order);
    if (!fullChromaYuv(frame) || rows <= 0 || y0 < 0 || y0 + rows > frame->height)
        return false;
    if (useFast(frame, order)) {
        m_fast.convertRows(*frame, y0, rows, dst, int64_t(frame->width) * bytesPerPixel(order));
        return true;
    }
    if (frame->format != m_bandFormat || frame->width != m_bandWidth || frame->colorspace != m_bandColorspace
        || frame->color_range != m_bandRange || direct != m_bandDst) {
        for (Band &band : m_bands)
            sws_freeContext(band.context);
        m_bands.clear();
        m_bandFormat = frame->format;
        m_bandWidth = frame->width;
        m_bandColorspace = frame->colorspace;
        m_bandRange = frame->color_range;
        m_bandDst = direct;
    }
    auto band = std::find_if(m_bands.begin(), m_bands.end(), [&](const Band &b) { return b.rows == rows; });
    if (band == m_bands.end()) {
        SwsContext *context = bandContext(frame, rows, matrixOf(*frame), direct);
        if (!context)
            return false;
        m_bands.push_back({rows, context});
        band = m_bands.end() - 1;
    }
    // Without chroma subsampling every plane has the frame's rows: the band starts y0 rows down each.
    const uint8_t *source[4] = {};
    int sourceStrides[4] = {};
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        source[plane] = frame->data[plane] + int64_t(y0) * frame->linesize[plane];
        sourceStrides[plane] = frame->linesize[plane];
    }
    uint8_t *target[4] = {dst, nullptr, nullptr, nullptr};
    const int targetStrides[4] = {frame->width * bytesPerPixel(order), 0, 0, 0};
    return sws_scale(band->context, source, sourceStrides, 0, rows, target, targetStrides) == rows;
}

bool FrameConverter::convert(
    const AVFrame *frame, uint8_t *dst, int64_t stride, int width, int height, PixelOrder order)
{
    if (frame->width == width && frame->height == height && useFast(frame, order)) {
        m_fast.convertRows(*frame,
                           0,
                           height,
                           dst,
                           order == PixelOrder::rgba ? stride : int64_t(width) * bytesPerPixel(order));
        return true;
    }
    const int direct = directFormat(frame, width, height, order);
    if (!prepare(frame, width, height, direct))
        return false;
    const int pixelBytes = direct == AV_PIX_FMT_BGR24 ? 3 : 4;
    if (order != PixelOrder::rgba)
        stride = int64_t(width) * pixelBytes;
    // The scaler's vector code writes whole vectors: a row that is not a whole number of them spills
    // up to a vector past its last pixel, over the start of the next row (which a thread working on
    // the next band may already have written) and, after the last row, past the caller's memory.
    // Such rows are made in rows of whole vectors with room to spare, and copied.
    constexpr int64_t vectorBytes = 64;
    const int64_t rowBytes = int64_t(width) * pixelBytes;
    const bool spills = rowBytes % vectorBytes != 0;
    const int64_t madeStride = spills ? (rowBytes / vectorBytes + 1) * vectorBytes : stride;
    uint8_t *made = dst;
    if (spills) {
        m_spare.resize(size_t(madeStride) * size_t(height) + size_t(vectorBytes));
        made = m_spare.data();
    }
    // The destination is wrapped without a copy; the scaler only needs a reference it can hold while
    // it works.
    av_frame_unref(m_dst);
    m_dst->width = width;
    m_dst->height = height;
    m_dst->format = direct;
    m_dst->buf[0] = av_buffer_create(made, size_t(madeStride) * size_t(height), keepBuffer, nullptr, 0);
    if (!m_dst->buf[0])
        return false;
    m_dst->data[0] = made;
    m_dst->linesize[0] = int(madeStride);
    const int result = sws_scale_frame(m_sws, m_dst, frame);
    av_frame_unref(m_dst);
    if (result < 0)
        return false;
    if (spills) {
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + y * stride, made + y * madeStride, size_t(rowBytes));
    }
    if (direct == AV_PIX_FMT_RGBA)
        reorderPixels(dst, width, height, order);
    return true;
}
