/*
 * Builds uncompressed true-colour TGA files from R, G, B, A pixels. checkSize guards the header's
 * 16-bit size fields, and fillHeader and fillFooter write the fixed header and footer. encode lays
 * header, reordered pixels and footer into one buffer sized by fileBytes, and the write overloads
 * hand that buffer to FileIo in one write. writeOrdered skips the reordering and gathers the
 * header, the caller's rows and the footer into one vectored write. Keyed frames take four bytes
 * per pixel stored top row first; plain frames take three stored bottom row first.
 */
#include "TgaWriter.h"

#include "core/CommandError.h"
#include "media/FileIo.h"
#include "media/TgaReader.h"

#include <sys/uio.h>

#include <cstring>

namespace {

// TGA 2.0 footer: no extension area, no developer area, then the fixed signature.
constexpr char footerSignature[] = "TRUEVISION-XFILE.";

} // namespace

int64_t TgaWriter::fileBytes(int width, int height, bool keyed)
{
    // Widened before multiplying, so large frames do not overflow int; a plain 1920×1080 frame is
    // 18 + 6220800 + 26 = 6220844 bytes.
    return int64_t(TgaReader::headerBytes) + int64_t(width) * height * (keyed ? 4 : 3) + int64_t(footerBytes);
}

namespace {

void checkSize(int width, int height)
{
    // Each dimension is held in two little-endian header bytes, so 65535 is the largest; zero and
    // negative sizes are refused as well.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        throw CommandError(QStringLiteral("A %1×%2 frame cannot be written as TGA.").arg(width).arg(height));
}

void fillHeader(uint8_t *h, int width, int height, bool keyed)
{
    std::memset(h, 0, TgaReader::headerBytes);
    h[2] = 2; // uncompressed true colour
    // Low byte first: a width of 1920 (0x0780) gives 0x80 then 0x07.
    h[12] = uint8_t(width & 0xFF);
    h[13] = uint8_t(width >> 8);
    h[14] = uint8_t(height & 0xFF);
    h[15] = uint8_t(height >> 8);
    h[16] = keyed ? 32 : 24;
    // Bit 0x20 marks top-row-first storage; plain frames leave it clear, which is why their pixels
    // are written bottom row first.
    h[17] = keyed ? (0x20 | 8) : 0; // keyed: top row first, 8 attribute (alpha) bits
}

void fillFooter(uint8_t *footer)
{
    // Eight zero bytes (both area offsets zero), then the 17-character signature and its zero: 8 +
    // 18 = 26 = footerBytes.
    std::memset(footer, 0, 8);
    std::memcpy(footer + 8, footerSignature, sizeof footerSignature); // includes the closing zero byte
}

} // namespace

void TgaWriter::header(uint8_t *out, int width, int height, bool keyed)
{
    checkSize(width, height);
    fillHeader(out, width, height, keyed);
}

void TgaWriter::footer(uint8_t *out)
{
    fillFooter(out);
}

void TgaWriter::writeOrdered(
    int dirFd, const QString &name, const uint8_t *pixels, int width, int height, bool keyed)
{
    checkSize(width, height);
    // Header and footer live on the stack; the gathered write finishes before they go out of
    // scope.
    uint8_t header[TgaReader::headerBytes];
    uint8_t footer[footerBytes];
    fillHeader(header, width, height, keyed);
    fillFooter(footer);
    std::vector<iovec> pieces;
    pieces.push_back({header, sizeof header});
    if (keyed) {
        // Keyed pixels are already in file order, top row first, so one piece covers them all; the
        // cast only suits iovec's type, since the write reads from it.
        pieces.push_back({const_cast<uint8_t *>(pixels), size_t(width) * size_t(height) * 4});
    } else {
        const size_t row = size_t(width) * 3;
        // One piece per row, taken from the bottom row up, so the file's row order comes out right
        // without copying; the two extra slots are for header and footer.
        pieces.reserve(size_t(height) + 2);
        for (int y = height - 1; y >= 0; --y)
            pieces.push_back({const_cast<uint8_t *>(pixels) + row * size_t(y), row});
    }
    pieces.push_back({footer, sizeof footer});
    FileIo file = FileIo::createIn(dirFd, name);
    file.writeGatheredAt(0, pieces.data(), int(pieces.size()));
    file.close();
}

void TgaWriter::encode(
    const uint8_t *rgba, int width, int height, int64_t stride, bool keyed, std::vector<uint8_t> &out)
{
    checkSize(width, height);
    out.resize(size_t(fileBytes(width, height, keyed)));
    uint8_t *h = out.data();
    fillHeader(h, width, height, keyed);

    uint8_t *pixels = h + TgaReader::headerBytes;
    if (keyed) {
        for (int y = 0; y < height; ++y) {
            const uint8_t *s = rgba + stride * y;
            uint8_t *d = pixels + size_t(y) * size_t(width) * 4;
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, s + 4 * x, 4);
                // Swaps bytes 0 and 2 of each word: R, G, B, A = 10, 20, 30, 40 is read as
                // 0x281E140A and becomes 0x280A141E, stored as 30, 20, 10, 40 (B, G, R, A).
                v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
                std::memcpy(d + 4 * x, &v, 4);
            }
        }
    } else {
        for (int y = 0; y < height; ++y) {
            // File row y takes source row height − 1 − y, so the file begins with the picture's
            // bottom row; alpha is dropped.
            const uint8_t *s = rgba + stride * (height - 1 - y);
            uint8_t *d = pixels + size_t(y) * size_t(width) * 3;
            for (int x = 0; x < width; ++x) {
                d[3 * x] = s[4 * x + 2];
                d[3 * x + 1] = s[4 * x + 1];
                d[3 * x + 2] = s[4 * x];
            }
        }
    }
    // The footer fills the last 26 bytes of the resized buffer.
    fillFooter(out.data() + out.size() - footerBytes);
}

void TgaWriter::write(
    int dirFd, const QString &name, const uint8_t *rgba, int width, int height, int64_t stride, bool keyed)
{
    // Each thread keeps its own buffer, so its capacity is reused from frame to frame and
    // concurrent writers never share one.
    thread_local std::vector<uint8_t> buffer;
    encode(rgba, width, height, stride, keyed, buffer);
    FileIo file = FileIo::createIn(dirFd, name);
    file.writeAt(0, buffer.data(), buffer.size());
    file.close();
}

void TgaWriter::write(
    const QString &path, const uint8_t *rgba, int width, int height, int64_t stride, bool keyed)
{
    thread_local std::vector<uint8_t> buffer;
    encode(rgba, width, height, stride, keyed, buffer);
    FileIo::writeWhole(path, buffer.data(), buffer.size());
}
