#include "PlaneRenderer.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <sys/mman.h>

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

// Sums the rows [top, bottom) of the picture channel by channel into `sums` (width × 4 values): a plain
// loop over bytes, which the compiler turns into vector adds.
template<typename Sum>
void sumRows(const QImage &frame, int top, int bottom, std::vector<Sum> &sums)
{
    const size_t count = sums.size();
    std::fill(sums.begin(), sums.end(), Sum(0));
    Sum *sum = sums.data();
    for (int y = top; y < bottom; ++y) {
        const uint8_t *line = frame.constScanLine(y);
        for (size_t i = 0; i < count; ++i)
            sum[i] = Sum(sum[i] + line[i]);
    }
}

// The memory of one frame's planes, in one block whose pages are all made present by a single call:
// planes are kept in the player's cache, so every frame needs fresh memory, and touching it page by page
// costs more than rendering it where page faults are dear (as in virtual machines). Unmapped when the last
// image over it is gone, on whatever thread that happens.
struct PlaneBlock
{
    void *base = nullptr;
    size_t length = 0;
    ~PlaneBlock()
    {
        if (base)
            ::munmap(base, length);
    }
};

void releaseBlock(void *owner)
{
    delete static_cast<std::shared_ptr<PlaneBlock> *>(owner);
}

// An image of `format` over `bytes` of the block at `offset`, or an image of its own when there is no block.
QImage imageIn(
    const std::shared_ptr<PlaneBlock> &block, size_t offset, int w, int h, int depth, QImage::Format format)
{
    if (!block)
        return QImage(w, h, format);
    auto *owner = new std::shared_ptr<PlaneBlock>(block);
    QImage image(
        static_cast<uchar *>(block->base) + offset, w, h, qsizetype(w) * depth, format, releaseBlock, owner);
    if (image.isNull())
        delete owner;
    return image;
}

// Where one frame's planes are written, row by row. Squares of the board are counted from the bottom-left
// corner of the plane, the first one light, and each output pixel takes the square its centre lies in.
struct PlaneTargets
{
    QImage fill, key, composite; // key and composite stay null without a key
    std::vector<uint8_t> columnParity;
    double checkPixels = 24;

    PlaneTargets(int w, int h, bool hasKey, double square)
        : checkPixels(square)
    {
        // Rows of 4-byte pixels stay 4-byte aligned, and the key's rows of 1-byte pixels follow them.
        const size_t colourBytes = size_t(w) * size_t(h) * 4;
        const size_t length = colourBytes * (hasKey ? 2 : 1) + (hasKey ? size_t(w) * size_t(h) : 0);
        std::shared_ptr<PlaneBlock> block = std::make_shared<PlaneBlock>();
        block->base = ::mmap(
            nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        block->length = length;
        if (block->base == MAP_FAILED) {
            block->base = nullptr;
            block.reset();
        }
        fill = imageIn(block, 0, w, h, 4, QImage::Format_RGB32);
        if (!hasKey)
            return;
        composite = imageIn(block, colourBytes, w, h, 4, QImage::Format_RGB32);
        key = imageIn(block, colourBytes * 2, w, h, 1, QImage::Format_Grayscale8);
        columnParity.resize(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x)
            columnParity[size_t(x)] = uint8_t(qint64(std::floor((x + 0.5) / square)) & 1);
    }

    bool usable() const { return !fill.isNull() && (key.isNull() == composite.isNull()); }
};

// The scaled picture, each pixel the plain average of its source box (the colour is not weighted by alpha:
// the fill shows the colour the frame carries, whatever its key), written straight into the planes: the
// fill opaque, the key as grey, the composite laid over the board. Rows are summed first, then the columns
// of each box; `Sum` must hold a box's height times 255.
template<typename Sum>
void renderBand(const QImage &frame,
                const std::vector<int> &columns,
                const std::vector<int> &rows,
                PlaneTargets &t,
                int firstRow,
                int endRow)
{
    const int w = t.fill.width(), h = t.fill.height();
    const bool keyed = !t.key.isNull();
    std::vector<Sum> sums(static_cast<size_t>(frame.width()) * 4);
    std::vector<float> columnShare(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        columnShare[size_t(x)] = 1.0f / float(columns[size_t(x) + 1] - columns[size_t(x)]);
    for (int y = firstRow; y < endRow; ++y) {
        const int top = rows[size_t(y)], bottom = rows[size_t(y) + 1];
        sumRows(frame, top, bottom, sums);
        const float rowShare = 1.0f / float(bottom - top);
        auto *fillLine = reinterpret_cast<QRgb *>(t.fill.scanLine(y));
        uchar *keyLine = keyed ? t.key.scanLine(y) : nullptr;
        auto *compositeLine = keyed ? reinterpret_cast<QRgb *>(t.composite.scanLine(y)) : nullptr;
        const uint8_t rowParity = keyed ? uint8_t(qint64(std::floor((h - y - 0.5) / t.checkPixels)) & 1) : 0;
        for (int x = 0; x < w; ++x) {
            uint32_t r = 0, g = 0, b = 0, a = 0;
            const Sum *p = sums.data() + size_t(columns[size_t(x)]) * 4;
            const Sum *end = sums.data() + size_t(columns[size_t(x) + 1]) * 4;
            for (; p < end; p += 4) {
                r += p[0];
                g += p[1];
                b += p[2];
                a += p[3];
            }
            const float share = rowShare * columnShare[size_t(x)];
            r = uint32_t(float(r) * share + 0.5f);
            g = uint32_t(float(g) * share + 0.5f);
            b = uint32_t(float(b) * share + 0.5f);
            fillLine[x] = qRgb(int(r), int(g), int(b));
            if (!keyed)
                continue;
            a = uint32_t(float(a) * share + 0.5f);
            keyLine[x] = uchar(a);
            const uint32_t board = (t.columnParity[size_t(x)] ^ rowParity) ? darkGrey : lightGrey;
            const uint32_t rest = (255 - a) * board;
            compositeLine[x] = qRgb(int((r * a + rest + 127) / 255),
                                    int((g * a + rest + 127) / 255),
                                    int((b * a + rest + 127) / 255));
        }
    }
}

// The planes in bands of output rows, spread over the cores: each band reads its own source rows and
// writes its own plane rows, so bands share nothing but read-only inputs. A frame is rendered within a
// frame's time even when other work holds some of the cores.
template<typename Sum>
void renderPlanes(const QImage &frame,
                  const std::vector<int> &columns,
                  const std::vector<int> &rows,
                  PlaneTargets &t)
{
    const int h = t.fill.height();
    constexpr int rowsPerBand = 16;
    const int bands
        = std::clamp((h + rowsPerBand - 1) / rowsPerBand, 1, std::max(1, QThread::idealThreadCount()) * 2);
    if (bands == 1) {
        renderBand<Sum>(frame, columns, rows, t, 0, h);
        return;
    }
    // The calling thread renders bands itself, and threads of the shared pool that are free at this moment
    // join in. The player calls this from a task on that same pool: waiting for a pool thread that has not
    // started yet could wait for ever, since every thread may be busy with such a rendering (the pool has
    // one thread on a machine with one processor). A helper that did start only ever runs bands, so
    // waiting for it to end is safe.
    std::atomic<int> next {0};
    const auto renderBands = [&] {
        for (int i = next++; i < bands; i = next++)
            renderBand<Sum>(
                frame, columns, rows, t, int(qint64(h) * i / bands), int(qint64(h) * (i + 1) / bands));
    };
    QSemaphore helpersDone;
    int helpers = 0;
    while (helpers < bands - 1 && QThreadPool::globalInstance()->tryStart([&] {
        renderBands();
        helpersDone.release();
    }))
        ++helpers;
    renderBands();
    helpersDone.acquire(helpers);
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
    // A square below one pixel (or not a number) would make the board a blur of noise; draw it at one.
    const double square = std::isfinite(checkPixels) ? std::max(checkPixels, 1.0) : 24.0;
    PlaneTargets targets(size.width(), size.height(), hasKey, square);
    if (!targets.usable())
        return {};

    const std::vector<int> columns = boxEdges(size.width(), picture.width(), scale);
    const std::vector<int> rows = boxEdges(size.height(), picture.height(), scale);
    int tallest = 0;
    for (int y = 0; y < size.height(); ++y)
        tallest = std::max(tallest, rows[size_t(y) + 1] - rows[size_t(y)]);
    // 16-bit sums while a box is at most 257 rows tall (257 × 255 fits), which covers any picture up to
    // 16k wide at the smallest panel.
    if (tallest <= 257)
        renderPlanes<uint16_t>(picture, columns, rows, targets);
    else
        renderPlanes<uint32_t>(picture, columns, rows, targets);

    FrameViews views;
    views.fill = present(targets.fill);
    if (!hasKey) {
        views.composite = views.fill;
        return views;
    }
    views.key = present(targets.key);
    views.composite = present(targets.composite);
    return views;
}
