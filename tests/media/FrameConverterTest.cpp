// The fast 4:4:4 conversion must give exactly the scaler's bytes: outputs of TGA, SWS and EIF clips are
// compared byte for byte with earlier ones, and the player must show what a conversion writes.

#include "media/FrameConverter.h"
#include "media/YuvToRgb.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Lets FramePtr free frames with av_frame_free, which also releases the buffers that
// av_frame_get_buffer attached.
struct FrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A frame of pseudo-random samples, every plane's full range, with each plane's two ends in its
// first pixels.
FramePtr randomFrame(AVPixelFormat format, int width, int height, AVColorSpace space, AVColorRange range)
{
    FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->colorspace = space;
    frame->color_range = range;
    // Returns nullptr when no buffer can be had; the allocated frame is then freed by FramePtr.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    // The depth of the first component decides both the sample range, 0 to top, and whether
    // samples are stored as 16-bit words. For 10-bit formats, top is 1023.
    const int depth = desc->comp[0].depth, top = (1 << depth) - 1;
    uint32_t seed = 99;
    for (int plane = 0; plane < desc->nb_components; ++plane)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // A linear congruential step from a fixed seed, so every run and every call gives
                // the same frame.
                seed = seed * 1103515245u + 12345u;
                int value = int((seed >> 7) % uint32_t(top + 1));
                // In the first eight pixels of row 0, bit `plane` of x picks 0 or top. Plane 0 is
                // high at x = 1, 3, 5, 7, plane 1 at 2, 3, 6, 7 and plane 2 at 4 to 7, so the
                // three planes take all eight pairings of their ends. A fourth plane gets 0 there.
                if (y == 0 && x < 8)
                    value = ((x >> plane) & 1) ? top : 0;
                // Rows are reached through linesize, which may exceed the width; only the first
                // width samples of each row are written.
                uint8_t *row = frame->data[plane] + int64_t(y) * frame->linesize[plane];
                if (depth > 8)
                    reinterpret_cast<uint16_t *>(row)[x] = uint16_t(value);
                else
                    row[x] = uint8_t(value);
            }
    return frame;
}

// What the scaler makes of the whole frame, read with the matrix and range the converter uses.
std::vector<uint8_t> scaled(const AVFrame &frame, PixelOrder order)
{
    // PixelOrder::bgr maps to the packed three-byte BGR24 format, and the other orders to
    // four-byte formats.
    const int dstFormat = order == PixelOrder::rgba   ? AV_PIX_FMT_RGBA
                          : order == PixelOrder::bgra ? AV_PIX_FMT_BGRA
                                                      : AV_PIX_FMT_BGR24;
    SwsContext *context = sws_getContext(frame.width,
                                         frame.height,
                                         AVPixelFormat(frame.format),
                                         frame.width,
                                         frame.height,
                                         AVPixelFormat(dstFormat),
                                         SWS_BICUBIC,
                                         nullptr,
                                         nullptr,
                                         nullptr);
    // Taking the matrix from FrameConverter::matrixOf ties the reference to the converter's own
    // choice, so the comparison checks the arithmetic for a matrix, not which matrix a tag
    // selects.
    const int *coefficients = sws_getCoefficients(FrameConverter::matrixOf(frame));
    const bool full = frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ444P;
    // The source range is full for JPEG-range frames or the YUVJ format, and limited otherwise.
    // The output is full range with brightness 0, and contrast and saturation at 1 << 16, the
    // scaler's unit value.
    sws_setColorspaceDetails(context, coefficients, full ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    const int bytes = bytesPerPixel(order);
    // The output is packed: each row is the width times the bytes per pixel, with no padding, so a
    // 1283-wide BGR row is 3849 bytes.
    std::vector<uint8_t> out(size_t(frame.width) * frame.height * bytes);
    uint8_t *target[4] = {out.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {frame.width * bytes, 0, 0, 0};
    sws_scale(context, frame.data, frame.linesize, 0, frame.height, target, strides);
    sws_freeContext(context);
    return out;
}

// Returns the index of the first differing byte, or npos when both match in length and content.
// When one is a prefix of the other, the shorter length comes back, so {1, 2} against {1, 2, 3}
// gives 2.
size_t firstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? std::string::npos : std::min(a.size(), b.size());
}

TEST(FrameConverter, FastConversionGivesTheScalersBytesForEveryFormatMatrixRangeAndOrder)
{
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV444P,
                                     AV_PIX_FMT_YUVJ444P,
                                     AV_PIX_FMT_YUVA444P,
                                     AV_PIX_FMT_YUV444P10LE,
                                     AV_PIX_FMT_YUVA444P10LE,
                                     AV_PIX_FMT_YUV444P12LE,
                                     AV_PIX_FMT_YUVA444P12LE};
    // Untagged at SD and HD sizes (the matrix follows the height), and each tag the engine reads.
    struct Space
    {
        AVColorSpace space;
        int height;
    };
    const Space spaces[] = {{AVCOL_SPC_UNSPECIFIED, 36},
                            {AVCOL_SPC_UNSPECIFIED, 720},
                            {AVCOL_SPC_BT709, 40},
                            {AVCOL_SPC_BT470BG, 40},
                            {AVCOL_SPC_BT2020_NCL, 40},
                            {AVCOL_SPC_FCC, 40},
                            {AVCOL_SPC_SMPTE240M, 40}};
    // Seven formats, seven spaces, two ranges and three orders make 294 combinations.
    for (AVPixelFormat format : formats)
        for (const Space &space : spaces)
            for (AVColorRange range : {AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG})
                for (PixelOrder order : {PixelOrder::rgba, PixelOrder::bgra, PixelOrder::bgr}) {
                    const std::string what = std::string(av_get_pix_fmt_name(format)) + " space "
                                             + std::to_string(space.space) + " height "
                                             + std::to_string(space.height) + " range "
                                             + std::to_string(range) + " order " + std::to_string(int(order));
                    // Narrow when tall: the height is there only for the matrix it decides.
                    FramePtr frame = randomFrame(
                        format, space.height > 100 ? 67 : 1283, space.height, space.space, range);
                    // A width of 1283 is 160 groups of eight plus 3, leaving a short tail after
                    // any run of eight pixels; the 720-high frames are 67 wide.
                    ASSERT_TRUE(frame) << what;
                    // Each combination must be one that FrameConverter::fastPathAgrees accepts;
                    // the test stops at the first that is not.
                    ASSERT_TRUE(FrameConverter::fastPathAgrees(frame.get(), order)) << what;
                    const std::vector<uint8_t> expected = scaled(*frame, order);

                    // Through the band path, in uneven bands, and through the whole-frame path.
                    FrameConverter converter(1);
                    const int bytes = bytesPerPixel(order);
                    std::vector<uint8_t> banded(expected.size());
                    // Bands of 7 rows leave a shorter last band: 36 rows end with 1 row at y = 35,
                    // 40 rows with 5 rows at y = 35, and 720 rows with 6 rows at y = 714. Each
                    // band is written at row y of a tightly packed buffer.
                    for (int y = 0; y < frame->height; y += 7) {
                        const int rows = std::min(7, frame->height - y);
                        ASSERT_TRUE(converter.convertRows(
                            frame.get(), y, rows, banded.data() + size_t(y) * frame->width * bytes, order))
                            << what;
                    }
                    EXPECT_EQ(firstDifference(banded, expected), std::string::npos) << what;
                    std::vector<uint8_t> whole(expected.size());
                    // The whole-frame call gets a stride equal to the packed row size, so its
                    // output lines up byte for byte with the scaler's.
                    ASSERT_TRUE(converter.convert(frame.get(),
                                                  whole.data(),
                                                  int64_t(frame->width) * bytes,
                                                  frame->width,
                                                  frame->height,
                                                  order))
                        << what;
                    EXPECT_EQ(firstDifference(whole, expected), std::string::npos) << what;
                }
}

// The build for processors without the wider vector instructions is the one this machine may not pick.
TEST(FrameConverter, PortableBuildOfTheFastConversionGivesTheScalersBytes)
{
    for (AVPixelFormat format : {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_YUVA444P12LE})
        for (PixelOrder order : {PixelOrder::rgba, PixelOrder::bgra, PixelOrder::bgr}) {
            FramePtr frame = randomFrame(format, 1283, 24, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
            YuvToRgb portable;
            // The frame is tagged BT.709 and limited range, and prepare is given SWS_CS_ITU709 and
            // false to match the tags the reference reads.
            ASSERT_TRUE(portable.prepare(format, SWS_CS_ITU709, false, order, YuvToRgb::Kernel::portable));
            const int bytes = bytesPerPixel(order);
            std::vector<uint8_t> mine(size_t(frame->width) * frame->height * bytes);
            portable.convertRows(*frame, 0, frame->height, mine.data(), int64_t(frame->width) * bytes);
            EXPECT_EQ(firstDifference(mine, scaled(*frame, order)), std::string::npos)
                << av_get_pix_fmt_name(format) << " order " << int(order);
        }
}

// The vector build works eight pixels at a time and leaves a row's last few to the portable build;
// both must give the same bytes for every width and for any sample value, also a 16-bit word above its
// depth's top value (which the scaler stops at its 15-bit limit) that the scaler test never holds.
TEST(FrameConverter, FastestBuildGivesThePortableBuildsBytesForAnySamplesAndWidth)
{
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV444P,
                                     AV_PIX_FMT_YUVA444P,
                                     AV_PIX_FMT_YUV444P10LE,
                                     AV_PIX_FMT_YUVA444P10LE,
                                     AV_PIX_FMT_YUV444P12LE,
                                     AV_PIX_FMT_YUVA444P12LE};
    // The widths sit on both sides of multiples of eight, so the portable tail handles 0 to 7
    // pixels: 9 gives one group and 1 pixel, while 7 gives no group at all.
    const int widths[] = {1, 7, 8, 9, 15, 16, 17, 31, 33, 1283};
    uint32_t seed = 7;
    for (AVPixelFormat format : formats)
        for (int width : widths) {
            FramePtr frame(av_frame_alloc());
            frame->format = format;
            frame->width = width;
            frame->height = 4;
            ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
            const bool deep = av_pix_fmt_desc_get(format)->comp[0].depth > 8;
            // Only the planes the format has are filled: the loop ends at the first null data
            // pointer, after three planes for formats without alpha.
            for (int plane = 0; plane < 4 && frame->data[plane]; ++plane)
                for (int y = 0; y < frame->height; ++y)
                    for (int x = 0; x < width; ++x) {
                        seed = seed * 1664525u + 1013904223u;
                        uint8_t *row = frame->data[plane] + int64_t(y) * frame->linesize[plane];
                        // Deep formats take the top 16 bits of the seed, the whole word range, so
                        // most samples exceed the 1023 or 4095 top of their depth.
                        if (deep)
                            reinterpret_cast<uint16_t *>(row)[x] = uint16_t(seed >> 16);
                        else
                            row[x] = uint8_t(seed >> 24);
                    }
            // There are two matrix and range pairs, BT.709 limited and BT.601 full, each tried in
            // all three orders.
            for (const auto &[matrix, full] :
                 {std::pair {SWS_CS_ITU709, false}, std::pair {SWS_CS_ITU601, true}})
                for (PixelOrder order : {PixelOrder::rgba, PixelOrder::bgra, PixelOrder::bgr}) {
                    const int bytes = bytesPerPixel(order);
                    std::vector<uint8_t> results[2];
                    for (YuvToRgb::Kernel kernel : {YuvToRgb::Kernel::fastest, YuvToRgb::Kernel::portable}) {
                        YuvToRgb conversion;
                        ASSERT_TRUE(conversion.prepare(format, matrix, full, order, kernel));
                        // One byte past the rows, which neither build may touch.
                        std::vector<uint8_t> &out = results[kernel == YuvToRgb::Kernel::portable];
                        out.assign(size_t(width) * frame->height * bytes + 1, 0xA5);
                        conversion.convertRows(*frame, 0, frame->height, out.data(), int64_t(width) * bytes);
                        EXPECT_EQ(out.back(), 0xA5);
                    }
                    EXPECT_EQ(firstDifference(results[0], results[1]), std::string::npos)
                        << av_get_pix_fmt_name(format) << " width " << width << " matrix " << matrix
                        << " order " << int(order);
                }
        }
}

// Converts into rows of 152 bytes: 132 of pixels (33 × 4) and 20 of padding preset to 0xEE. Each
// row must equal the scaler's RGBA row, and its padding must stay 0xEE.
TEST(FrameConverter, FastConversionKeepsTheCallersStrideForRgba)
{
    FramePtr frame = randomFrame(AV_PIX_FMT_YUVA444P12LE, 33, 5, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    const std::vector<uint8_t> expected = scaled(*frame, PixelOrder::rgba);
    const int stride = 33 * 4 + 20;
    std::vector<uint8_t> padded(size_t(stride) * 5, 0xEE);
    FrameConverter converter(1);
    // Called without an order, this conversion's result is compared with the scaler's RGBA bytes.
    ASSERT_TRUE(converter.convert(frame.get(), padded.data(), stride, 33, 5));
    for (int y = 0; y < 5; ++y) {
        EXPECT_TRUE(std::equal(
            expected.begin() + y * 33 * 4, expected.begin() + (y + 1) * 33 * 4, padded.begin() + y * stride))
            << "row " << y;
        EXPECT_TRUE(std::all_of(padded.begin() + y * stride + 33 * 4,
                                padded.begin() + (y + 1) * stride,
                                [](uint8_t b) { return b == 0xEE; }))
            << "row " << y << " wrote past its pixels";
    }
}

} // namespace
