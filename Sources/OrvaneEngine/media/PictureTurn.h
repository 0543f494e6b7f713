#pragma once

#include <QString>

#include <cstdint>

struct AVFrame;
struct AVStream;

// How a decoded picture is turned and mirrored to stand as it is meant to be seen, by right angles only:
// a clip's display matrix, a JPEG's EXIF orientation. Pixel (x, y) of the decoded picture lands on
// (a·x + c·y, b·x + d·y) of the upright one, moved so that both start at (0, 0), where a, b, c and d are
// each −1, 0 or 1 (the display matrix's own convention, which the ffmpeg tool's autorotation follows).
// Plain value; any thread.
class PictureTurn
{
public:
    PictureTurn() = default; // the picture stands as decoded

    // libavutil's 3×3 display matrix (nine 32-bit values, 16.16 fixed point); nullptr, or a turn by
    // other than right angles, leaves the picture as decoded.
    static PictureTurn fromDisplayMatrix(const int32_t *matrix);
    // EXIF Orientation 1 … 8 (2, 4, 5 and 7 mirror); any other value leaves the picture as decoded.
    static PictureTurn fromExifOrientation(int orientation);
    // A source's turn: a still JPEG's EXIF orientation, else the stream's display matrix.
    static PictureTurn ofStream(const AVStream *stream, const QString &path, bool still);

    bool isUpright() const { return m_a == 1 && m_d == 1; }
    // True when the upright picture's width is the decoded one's height.
    bool swapsSides() const { return m_a == 0; }
    int uprightWidth(int width, int height) const { return swapsSides() ? height : width; }
    int uprightHeight(int width, int height) const { return swapsSides() ? width : height; }

    // Writes the upright picture of `frame` into `out` in the frame's own pixel format, plane by plane
    // (as the ffmpeg tool turns its pictures, before they are converted), with the frame's properties;
    // `out`'s buffers are reused when they fit and nothing else holds them. False for a format whose
    // planes cannot be turned as they are (a quarter turn of chroma subsampled more across than down,
    // as 4:2:2; packed 4:2:2, paletted and hardware formats), and when memory runs out.
    bool applyTo(const AVFrame *frame, AVFrame *out) const;
    // Whether applyTo takes frames of pixel format `format`.
    bool takes(int format) const;

    // Writes the upright picture of the `width` × `height` decoded picture at `src` (rows `srcStride`
    // bytes apart, `pixelBytes` bytes a pixel) into `dst` (rows `dstStride` bytes apart).
    void apply(const uint8_t *src,
               int64_t srcStride,
               int width,
               int height,
               int pixelBytes,
               uint8_t *dst,
               int64_t dstStride) const;

    bool operator==(const PictureTurn &) const = default;

private:
    PictureTurn(int a, int b, int c, int d)
        : m_a(a)
        , m_b(b)
        , m_c(c)
        , m_d(d)
    { }

    int m_a = 1, m_b = 0, m_c = 0, m_d = 1;
};
