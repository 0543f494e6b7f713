/*
 * Decodes uncompressed and run-length TGA images of true-colour or grey pixels into R, G, B, A
 * rows. parseLayout reads the fixed header into a Layout: the pixel form, bytes per pixel, row and
 * column order and where pixel data starts after the ID and any colour map. decode converts the
 * raw rows or the RLE stream through convertPixels into the caller's buffer, placing file rows by
 * the top-left flag, then mirrors rows for right-to-left images. readHeader needs only the
 * header's bytes; readImage reads the whole file into the caller's scratch first.
 */
#include "TgaReader.h"

#include "core/CommandError.h"
#include "media/FileIo.h"
#include "media/SourceLimits.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// Pixel forms as stored: 8-bit grey, grey plus alpha, 15/16-bit 5-5-5 with one attribute bit,
// 24-bit B, G, R and 32-bit B, G, R, A.
enum class PixelForm { grey8, greyAlpha16, rgb16, bgr24, bgra32 };

struct Layout
{
    TgaInfo info;
    PixelForm form = PixelForm::bgr24;
    int bytesPerPixel = 0;
    bool rightToLeft = false;
    size_t dataOffset = 0;
};

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

[[noreturn]] void fail(const QString &name, const char *what)
{
    throw CommandError(QStringLiteral("%1 %2").arg(name, QLatin1String(what)));
}

uint16_t le16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

Layout parseLayout(const uint8_t *data, size_t size, const QString &name)
{
    if (size == 0)
        fail(name, "is empty.");
    if (size < TgaReader::headerBytes)
        fail(name, "is too short to be a TGA image.");
    const int idLength = data[0];
    const int colorMapType = data[1];
    const int imageType = data[2];
    const int mapLength = le16(data + 5);
    const int mapEntryBits = data[7];
    const int width = le16(data + 12);
    const int height = le16(data + 14);
    const int depth = data[16];
    const int descriptor = data[17];
    // The low four descriptor bits count alpha bits per pixel; any nonzero count marks the image
    // keyed where the depth allows it.
    const int attributeBits = descriptor & 0x0F;

    if (imageType == 1 || imageType == 9)
        fail(name, "is a colour-mapped TGA, which this engine cannot read.");
    if (colorMapType > 1)
        fail(name, "is not a TGA image this engine can read.");

    Layout layout;
    TgaInfo &info = layout.info;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = depth;
    // Types 2 and 10 are true colour, 3 and 11 grey; 10 and 11 are their RLE forms.
    info.rle = imageType == 10 || imageType == 11;
    info.grey = imageType == 3 || imageType == 11;
    // Descriptor bit 5 puts the first stored row at the top; bit 4 stores each row right to left.
    info.topLeft = (descriptor & 0x20) != 0;
    layout.rightToLeft = (descriptor & 0x10) != 0;
    if (imageType == 2 || imageType == 10) {
        switch (depth) {
        case 15:
        case 16:
            layout.form = PixelForm::rgb16;
            // A 15-bit pixel has no attribute bit, so only depth 16 can be keyed.
            info.hasKey = depth == 16 && attributeBits > 0;
            break;
        case 24: layout.form = PixelForm::bgr24; break;
        case 32:
            layout.form = PixelForm::bgra32;
            info.hasKey = attributeBits > 0;
            break;
        default: fail(name, "has a pixel depth this engine cannot read.");
        }
    } else if (imageType == 3 || imageType == 11) {
        if (depth == 8) {
            layout.form = PixelForm::grey8;
        } else if (depth == 16) {
            layout.form = PixelForm::greyAlpha16;
            info.hasKey = attributeBits > 0;
        } else {
            fail(name, "has a pixel depth this engine cannot read.");
        }
    } else {
        fail(name, "is not a TGA image this engine can read.");
    }
    if (width == 0 || height == 0)
        fail(name, "has no pixels.");
    // Rounds bits up to bytes: 15 and 16 both give 2.
    layout.bytesPerPixel = (depth + 7) / 8;
    // A colour map may precede true-colour data even though no pixel uses it; it is skipped.
    const size_t mapBytes = colorMapType == 1 ? size_t(mapLength) * size_t((mapEntryBits + 7) / 8) : 0;
    // With no ID and a 256-entry map of 24-bit entries, pixels start 768 bytes after the header.
    layout.dataOffset = TgaReader::headerBytes + size_t(idLength) + mapBytes;
    return layout;
}

// Converts n pixels of the file's form to R, G, B, A.
void convertPixels(const uint8_t *src, int n, uint8_t *dst, PixelForm form, bool keyed)
{
    switch (form) {
    case PixelForm::bgra32: {
        // Without a key the file's alpha byte is forced to 255 by OR-ing it in.
        const uint32_t alphaOr = keyed ? 0u : 0xFF000000u;
        for (int i = 0; i < n; ++i) {
            uint32_t v;
            std::memcpy(&v, src + 4 * i, 4);
            // Loaded low byte first, a pixel stored B, G, R, A is A<<24 | R<<16 | G<<8 | B;
            // keeping A and G and swapping the low and third bytes stores it back as R, G, B, A.
            v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16) | alphaOr;
            std::memcpy(dst + 4 * i, &v, 4);
        }
        break;
    }
    case PixelForm::bgr24:
        for (int i = 0; i < n; ++i) {
            const uint8_t *s = src + 3 * i;
            uint8_t *d = dst + 4 * i;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = 255;
        }
        break;
    case PixelForm::rgb16:
        for (int i = 0; i < n; ++i) {
            const unsigned v = unsigned(src[2 * i] | (src[2 * i + 1] << 8));
            // Five bits each, red highest; bit 15 is the attribute bit.
            const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            uint8_t *d = dst + 4 * i;
            // Widened to 8 bits by repeating the top bits: 31 gives 255, 16 gives 132.
            d[0] = uint8_t((r << 3) | (r >> 2));
            d[1] = uint8_t((g << 3) | (g >> 2));
            d[2] = uint8_t((b << 3) | (b >> 2));
            // Without a key every pixel is opaque; with one, a set attribute bit means opaque and
            // a clear one transparent.
            d[3] = !keyed || (v & 0x8000) ? 255 : 0;
        }
        break;
    case PixelForm::grey8:
        for (int i = 0; i < n; ++i) {
            uint8_t *d = dst + 4 * i;
            d[0] = d[1] = d[2] = src[i];
            d[3] = 255;
        }
        break;
    case PixelForm::greyAlpha16:
        for (int i = 0; i < n; ++i) {
            uint8_t *d = dst + 4 * i;
            d[0] = d[1] = d[2] = src[2 * i];
            d[3] = keyed ? src[2 * i + 1] : 255;
        }
        break;
    }
}

} // namespace

TgaInfo TgaReader::readHeader(const QString &path)
{
    uint8_t header[headerBytes];
    // readPrefix may return fewer bytes than asked; parseLayout sees the real count and reports an
    // empty or short file.
    const size_t got = FileIo::readPrefix(path, header, sizeof header);
    const TgaInfo info = parseLayout(header, got, fileName(path)).info;
    SourceLimits::checkPicture(fileName(path), info.width, info.height);
    return info;
}

int64_t TgaReader::smallestFileBytes(const TgaInfo &info)
{
    const int64_t pixels = int64_t(info.width) * info.height;
    const int64_t bytesPerPixel = (info.bitsPerPixel + 7) / 8;
    // The smallest RLE stream is one run packet, a count byte plus one pixel, per 128 pixels: 1920
    // × 1080 at 24 bits needs 16,200 packets of 4 bytes, 64,800 bytes.
    const int64_t data = info.rle ? (pixels + 127) / 128 * (1 + bytesPerPixel) : pixels * bytesPerPixel;
    return int64_t(headerBytes) + data;
}

TgaInfo TgaReader::readImage(const QString &path, uint8_t *dst, int64_t stride, std::vector<uint8_t> &scratch)
{
    FileIo::readAll(path, scratch);
    return decode(scratch.data(), scratch.size(), fileName(path), dst, stride);
}

TgaInfo TgaReader::parseHeader(const uint8_t *data, size_t size, const QString &name)
{
    return parseLayout(data, size, name).info;
}

TgaInfo TgaReader::decode(const uint8_t *data, size_t size, const QString &name, uint8_t *dst, int64_t stride)
{
    const Layout layout = parseLayout(data, size, name);
    const TgaInfo &info = layout.info;
    const int w = info.width, h = info.height, bpp = layout.bytesPerPixel;
    if (layout.dataOffset > size)
        fail(name, "is cut short.");
    const uint8_t *src = data + layout.dataOffset;
    const uint8_t *end = data + size;
    // Without the top-left flag rows are stored bottom first, so file row 0 goes to destination
    // row h − 1.
    auto rowAt = [&](int fileRow) { return dst + stride * (info.topLeft ? fileRow : h - 1 - fileRow); };

    if (!info.rle) {
        if (size_t(end - src) < size_t(w) * size_t(h) * size_t(bpp))
            fail(name, "is cut short.");
        for (int row = 0; row < h; ++row)
            convertPixels(
                src + size_t(row) * size_t(w) * size_t(bpp), w, rowAt(row), layout.form, info.hasKey);
    } else {
        // Packets may run across row ends; pixels form one stream over the whole picture.
        int row = 0, x = 0;
        uint8_t *d = rowAt(0);
        while (row < h) {
            if (src >= end)
                fail(name, "is cut short.");
            const uint8_t packet = *src++;
            // The low 7 bits hold count − 1, so a packet covers 1 to 128 pixels; the top bit marks
            // a run.
            int count = (packet & 0x7F) + 1;
            const bool run = packet & 0x80;
            // A packet never holds more pixels than the picture has left: one that runs past its end
            // has a damaged count or kind, and the pixels before it are out of place.
            if (int64_t(h - 1 - row) * w + (w - x) < count)
                fail(name, "is damaged.");
            if (size_t(end - src) < size_t(run ? 1 : count) * size_t(bpp))
                fail(name, "is cut short.");
            uint32_t runPixel = 0;
            if (run) {
                uint8_t rgba[4] = {};
                // A run's pixel is converted once, then copied to each position it covers.
                convertPixels(src, 1, rgba, layout.form, info.hasKey);
                std::memcpy(&runPixel, rgba, 4);
                src += bpp;
            }
            while (count > 0) {
                // A packet is split at row ends because the next destination row need not follow
                // in memory.
                const int n = std::min(count, w - x);
                if (run) {
                    for (int i = 0; i < n; ++i)
                        std::memcpy(d + 4 * (x + i), &runPixel, 4);
                } else {
                    convertPixels(src, n, d + 4 * x, layout.form, info.hasKey);
                    src += size_t(n) * size_t(bpp);
                }
                x += n;
                count -= n;
                if (x == w) {
                    x = 0;
                    // The row pointer advances only while rows remain, so rowAt is never asked for
                    // row h.
                    if (++row < h)
                        d = rowAt(row);
                }
            }
        }
    }

    if (layout.rightToLeft) {
        for (int row = 0; row < h; ++row) {
            uint8_t *p = dst + stride * row;
            for (int a = 0, b = w - 1; a < b; ++a, --b) {
                uint8_t t[4];
                std::memcpy(t, p + 4 * a, 4);
                std::memcpy(p + 4 * a, p + 4 * b, 4);
                std::memcpy(p + 4 * b, t, 4);
            }
        }
    }
    return info;
}
