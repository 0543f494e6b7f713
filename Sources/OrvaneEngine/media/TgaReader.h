#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// What a TGA header says about its picture.
struct TgaInfo
{
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0; // 8 or 16 (grey, grey + alpha), 16, 24 or 32 (true colour)
    bool grey = false;
    bool rle = false;
    bool topLeft = false; // rows stored top row first (else bottom row first)
    bool hasKey = false; // the attribute bits carry an alpha channel
};

// Reads TGA images: uncompressed and run-length encoded, 8-bit grey (16-bit grey with alpha), 16-bit
// (5-5-5 with an optional 1-bit key), 24-bit and 32-bit true colour, either row order. Colour-mapped
// files are refused. Pixels come out as 8-bit R, G, B, A, straight alpha, top row first, A = 255 when
// the file has no key. All calls are stateless and safe on any thread; failures throw CommandError with
// a one-line reason naming the file.
class TgaReader
{
public:
    static constexpr size_t headerBytes = 18;

    // Reads only the 18-byte header (cheap enough for scanning thousands of frames).
    static TgaInfo readHeader(const QString &path);
    // The fewest bytes a file with this header can hold (a run-length packet covers at most 128 pixels):
    // a smaller file is damaged, and its header's picture size must not be trusted for buffers.
    static int64_t smallestFileBytes(const TgaInfo &info);

    // Reads and decodes the whole file into dst (rows `stride` bytes apart, at least width × 4 wide).
    // `scratch` holds the file's bytes between calls so a sequence reuses one allocation.
    static TgaInfo
    readImage(const QString &path, uint8_t *dst, int64_t stride, std::vector<uint8_t> &scratch);

    // The same for a TGA already in memory; `name` is only used in error texts.
    static TgaInfo parseHeader(const uint8_t *data, size_t size, const QString &name);
    static TgaInfo
    decode(const uint8_t *data, size_t size, const QString &name, uint8_t *dst, int64_t stride);
};
