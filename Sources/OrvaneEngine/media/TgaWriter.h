#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Writes TGA frames from R, G, B, A pixels (straight alpha, top row first, rows `stride` bytes apart):
// uncompressed true colour; keyed frames as 32-bit with 8 alpha bits stored top row first, plain
// frames as 24-bit stored bottom row first; each ends with the TGA 2.0 footer. Stateless, safe on any
// thread; a failed write throws CommandError naming the file.
class TgaWriter
{
public:
    static constexpr int footerBytes = 26;
    // The 18-byte header and the footer of a file (checked size: a frame too large for TGA throws).
    static void header(uint8_t *out, int width, int height, bool keyed);
    static void footer(uint8_t *out);

    // Length of the file written for a frame of this size.
    static int64_t fileBytes(int width, int height, bool keyed);

    // Builds the whole file in out (resized to fileBytes).
    static void
    encode(const uint8_t *rgba, int width, int height, int64_t stride, bool keyed, std::vector<uint8_t> &out);

    // Makes the file `name` new in the folder open as `dirFd` (see FileIo::createIn) from pixels already
    // in the file's own order: B, G, R, A top row first (keyed) or B, G, R packed, top row first
    // (plain; the rows are written bottom row first), `width` × bytes-per-pixel bytes apart. Header,
    // pixels and footer go out in one gathered write, straight from `pixels`: the same file as write()
    // makes from the R, G, B, A picture.
    static void
    writeOrdered(int dirFd, const QString &name, const uint8_t *pixels, int width, int height, bool keyed);

    // Encodes and makes the file `name` new in the folder open as `dirFd`.
    static void write(int dirFd,
                      const QString &name,
                      const uint8_t *rgba,
                      int width,
                      int height,
                      int64_t stride,
                      bool keyed);
    // Encodes and writes the file at path, creating or replacing it.
    static void
    write(const QString &path, const uint8_t *rgba, int width, int height, int64_t stride, bool keyed);
};
