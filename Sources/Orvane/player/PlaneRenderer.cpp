#include "PlaneRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr qint64 minimumWidth = 64;
constexpr int lightGrey = 153; // 0.6
constexpr int darkGrey = 115; // 0.45

double scaleFor(qint64 frameWidth, qint64 width)
{
    return std::min(1.0, double(std::max(width, minimumWidth)) / double(frameWidth));
}

// The source columns (or rows) each output pixel averages: output i covers [i / s, (i + 1) / s) of the
// source, at least one source pixel, never past its end. Boxes follow each other without overlap.
std::vector<int> boxEdges(int outputSize, int sourceSize, double scale)
{
    std::vector<int> edges(static_cast<size_t>(outputSize) + 1);
    for (int i = 0; i <= outputSize; ++i)
        edges[size_t(i)] = std::min(sourceSize, int(std::floor(i / scale)));
    for (int i = 1; i <= outputSize; ++i)
        edges[size_t(i)] = std::min(sourceSize, std::max(edges[size_t(i)], edges[size_t(i) - 1] + 1));
    return edges;
}

// The scaled picture as straight R, G, B, A bytes, each the plain average of its source box (the colour is
// not weighted by alpha: the fill shows the colour the frame carries, whatever its key).
std::vector<uint8_t> scaledPicture(const QImage &frame, int w, int h, double scale)
{
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    const std::vector<int> columns = boxEdges(w, frame.width(), scale);
    const std::vector<int> rows = boxEdges(h, frame.height(), scale);
    std::vector<uint32_t> sums(static_cast<size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int top = rows[size_t(y)], bottom = rows[size_t(y) + 1];
        for (int sy = top; sy < bottom; ++sy) {
            const uint8_t *line = frame.constScanLine(sy);
            uint32_t *sum = sums.data();
            for (int x = 0; x < w; ++x, sum += 4) {
                uint32_t r = 0, g = 0, b = 0, a = 0;
                const uint8_t *p = line + size_t(columns[size_t(x)]) * 4;
                const uint8_t *end = line + size_t(columns[size_t(x) + 1]) * 4;
                for (; p < end; p += 4) {
                    r += p[0];
                    g += p[1];
                    b += p[2];
                    a += p[3];
                }
                sum[0] += r;
                sum[1] += g;
                sum[2] += b;
                sum[3] += a;
            }
        }
        uint8_t *target = out.data() + size_t(y) * size_t(w) * 4;
        const uint32_t rowCount = uint32_t(bottom - top);
        for (int x = 0; x < w; ++x) {
            const uint32_t count = rowCount * uint32_t(columns[size_t(x) + 1] - columns[size_t(x)]);
            const uint32_t *sum = sums.data() + size_t(x) * 4;
            for (int c = 0; c < 4; ++c)
                target[size_t(x) * 4 + size_t(c)] = uint8_t((sum[c] + count / 2) / count);
        }
    }
    return out;
}

QImage fillPlane(const uint8_t *rgba, int w, int h)
{
    QImage fill(w, h, QImage::Format_RGB32);
    if (fill.isNull())
        return fill;
    for (int y = 0; y < h; ++y) {
        const uint8_t *p = rgba + size_t(y) * size_t(w) * 4;
        auto *line = reinterpret_cast<QRgb *>(fill.scanLine(y));
        for (int x = 0; x < w; ++x, p += 4)
            line[x] = qRgb(p[0], p[1], p[2]);
    }
    return fill;
}

QImage keyPlane(const uint8_t *rgba, int w, int h)
{
    QImage key(w, h, QImage::Format_Grayscale8);
    if (key.isNull())
        return key;
    for (int y = 0; y < h; ++y) {
        const uint8_t *p = rgba + size_t(y) * size_t(w) * 4 + 3;
        uchar *line = key.scanLine(y);
        for (int x = 0; x < w; ++x, p += 4)
            line[x] = *p;
    }
    return key;
}

// The picture laid over the checkerboard. Squares are counted from the bottom-left corner of the plane,
// the first one light, and each output pixel takes the square its centre lies in.
QImage compositePlane(const uint8_t *rgba, int w, int h, double checkPixels)
{
    QImage composite(w, h, QImage::Format_RGB32);
    if (composite.isNull())
        return composite;
    std::vector<uint8_t> columnParity(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        columnParity[size_t(x)] = uint8_t(qint64(std::floor((x + 0.5) / checkPixels)) & 1);
    for (int y = 0; y < h; ++y) {
        const uint8_t rowParity = uint8_t(qint64(std::floor((h - y - 0.5) / checkPixels)) & 1);
        const uint8_t *p = rgba + size_t(y) * size_t(w) * 4;
        auto *line = reinterpret_cast<QRgb *>(composite.scanLine(y));
        for (int x = 0; x < w; ++x, p += 4) {
            const uint32_t board = (columnParity[size_t(x)] ^ rowParity) ? darkGrey : lightGrey;
            const uint32_t a = p[3], rest = (255 - a) * board;
            line[x] = qRgb(int((p[0] * a + rest + 127) / 255),
                           int((p[1] * a + rest + 127) / 255),
                           int((p[2] * a + rest + 127) / 255));
        }
    }
    return composite;
}

std::optional<QImage> present(QImage image)
{
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

QSize PlaneRenderer::planeSize(qint64 frameWidth, qint64 frameHeight, qint64 width)
{
    if (frameWidth < 1 || frameHeight < 1)
        return {};
    const double scale = scaleFor(frameWidth, width);
    return QSize(int(std::floor(double(frameWidth) * scale)), int(std::floor(double(frameHeight) * scale)));
}

FrameViews PlaneRenderer::views(const QImage &frame, bool hasKey, qint64 width, double checkPixels) const
{
    if (frame.isNull())
        return {};
    const QImage picture
        = frame.format() == QImage::Format_RGBA8888 ? frame : frame.convertToFormat(QImage::Format_RGBA8888);
    const QSize size = planeSize(picture.width(), picture.height(), width);
    if (size.isEmpty())
        return {};
    const double scale = scaleFor(picture.width(), width);
    const std::vector<uint8_t> scaled = scaledPicture(picture, size.width(), size.height(), scale);

    FrameViews views;
    views.fill = present(fillPlane(scaled.data(), size.width(), size.height()));
    if (!hasKey) {
        views.composite = views.fill;
        return views;
    }
    // A square below one pixel (or not a number) would make the board a blur of noise; draw it at one.
    const double square = std::isfinite(checkPixels) ? std::max(checkPixels, 1.0) : 24.0;
    views.key = present(keyPlane(scaled.data(), size.width(), size.height()));
    views.composite = present(compositePlane(scaled.data(), size.width(), size.height(), square));
    return views;
}
