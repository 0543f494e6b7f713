#pragma once

#include "media/PixelOrder.h"
#include "media/YuvToRgb.h"

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

// Converts decoded frames to 8-bit R, G, B, A (straight alpha, top row first; A = 255 when the frame
// has no alpha) written straight into the caller's buffer, at the frame's own size. The conversion
// runs on several threads. YUV frames use their tagged colour matrix and range; untagged ones the HD
// matrix from 720 lines up and the SD one below. The context is rebuilt only when the frame's size,
// format or colour tags change. One object is used by one thread at a time.
class FrameConverter
{
public:
    // `threads`: how many threads one picture's conversion is split across (0: the CPU budget's).
    explicit FrameConverter(int threads = 0);
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    // Returns false when no conversion exists for the frame's format. `order` other than R, G, B, A is
    // made directly only where the scaler's result is known to be the same bytes as R, G, B, A
    // reordered; otherwise the pixels are reordered after the conversion. With an order other than R,
    // G, B, A `stride` is not used: the result is packed and dst must hold width × height × 4 bytes.
    bool convert(const AVFrame *frame,
                 uint8_t *dst,
                 int64_t stride,
                 int width,
                 int height,
                 PixelOrder order = PixelOrder::rgba);

    // The scaler's colour matrix (SWS_CS_…) for pictures `height` lines high that carry no matrix of
    // their own: the HD one from 720 lines up, the SD one below. Writers tag and convert by the same rule.
    static int defaultMatrix(int height);
    // The matrix a YUV frame is read with: its tag, else the default for its height.
    static int matrixOf(const AVFrame &frame);

    // Converts rows y0 … y0 + rows − 1 of a frame at its own size into `order`, packed into dst, where
    // a band converts exactly as the whole picture would, in every order: unscaled YUV without chroma
    // subsampling. Returns false, having done nothing, for any other frame. Lets a caller convert and
    // use a picture a band at a time, while the band is still in the processor's cache.
    bool convertRows(const AVFrame *frame, int y0, int rows, uint8_t *dst, PixelOrder order);
    // Whether convertRows takes this frame.
    static bool convertsRows(const AVFrame *frame);

    // Whether the fast conversion gives the scaler's bytes for frames like `frame` into `order`,
    // checked on a test picture that covers every extreme of each plane. Exposed for tests.
    static bool fastPathAgrees(const AVFrame *frame, PixelOrder order);

private:
    bool prepare(const AVFrame *frame, int width, int height, int dstFormat);
    // Sets m_fast up for `frame` and `order` when the fast conversion takes them and was found to agree
    // with the scaler; false sends the frame to the scaler.
    bool useFast(const AVFrame *frame, PixelOrder order);

    SwsContext *m_sws = nullptr;
    AVFrame *m_dst = nullptr;
    std::vector<uint8_t> m_spare; // a picture made in rows of whole vectors (convert)
    int m_width = 0;
    int m_height = 0;
    int m_outWidth = 0;
    int m_outHeight = 0;
    int m_format = -1;
    int m_dstFormat = -1;
    int m_colorspace = -1;
    int m_range = -1;
    int m_threads = 1;
    // Band contexts: rows → context, for the frame format, size, colours and order of m_band*.
    struct Band
    {
        int rows = 0;
        SwsContext *context = nullptr;
    };
    std::vector<Band> m_bands;
    // The fast conversion, and which kinds of frame it was checked for (and with what outcome).
    struct FastKind
    {
        int format, matrix;
        bool fullRange;
        PixelOrder order;
        bool operator==(const FastKind &) const = default;
    };
    struct FastCheck
    {
        FastKind kind;
        bool agrees;
    };
    YuvToRgb m_fast;
    std::vector<FastCheck> m_fastChecks;
    int m_fastReady = -1; // the check m_fast is set up for
    int m_bandFormat = -1, m_bandWidth = 0, m_bandColorspace = -1, m_bandRange = -1, m_bandDst = -1;
};
