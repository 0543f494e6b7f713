/*
 * Builds small JPEG files byte by byte and checks the EXIF orientation read back from each, then
 * checks how picture turns are made from display matrices and EXIF values and applied to pixels.
 * The segment and exif helpers assemble marker segments and a TIFF-laid-out EXIF body in either
 * byte order. Each case is written to one temporary file and read through ExifOrientation::ofJpeg,
 * where 0 means no usable orientation.
 */
#include "media/ExifOrientation.h"
#include "media/PictureTurn.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A marker segment is 0xFF, the marker, then a big-endian length that counts its own two bytes and
// the body but not the marker. A 14-byte body gives length 16, written as 0x00 0x10.
QByteArray segment(uint8_t marker, const QByteArray &body)
{
    const int length = int(body.size()) + 2;
    return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) + body;
}

// An EXIF body whose first directory holds `entries` (tag, type, count, value) entries.
QByteArray exif(bool little, const std::vector<std::array<uint32_t, 4>> &entries, uint32_t directory = 8)
{
    auto u16 = [little](uint32_t v) {
        const char low = char(v & 0xFF), high = char((v >> 8) & 0xFF);
        return little ? QByteArray(1, low) + high : QByteArray(1, high) + low;
    };
    auto u32 = [&](uint32_t v) {
        return little ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF);
    };
    // The directory offset counts from the start of the TIFF header, so the default 8 puts the
    // first directory right after the 8-byte header. 4000 points past any body built here.
    QByteArray tiff = QByteArray(little ? "II" : "MM") + u16(42) + u32(directory);
    tiff += u16(uint32_t(entries.size()));
    // Each entry is a tag, a type, a count and a 4-byte value field. A type-3 value fills the
    // first two bytes and is padded with zero; other types fill all four.
    for (const auto &[tag, type, count, value] : entries)
        tiff += u16(tag) + u16(type) + u32(count) + (type == 3 ? u16(value) + u16(0) : u32(value));
    // A zero next-directory offset ends the chain after the first directory.
    tiff += u32(0);
    return QByteArray("Exif\0\0", 6) + tiff;
}

const QByteArray soi("\xFF\xD8", 2);
const QByteArray jfif = segment(0xE0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
const QByteArray scan = segment(0xDA, QByteArray(10, '\0')) + QByteArray("\x12\x34\xFF\xD9", 4);

} // namespace

TEST(ExifOrientation, ReadsTheOrientationTagWhereverTheExifBlockStandsBeforeTheScan)
{
    const uint32_t orientation = 0x0112, shortType = 3, longType = 4;
    struct Case
    {
        const char *label;
        QByteArray file;
        int expected;
    };
    // In the XMP case, .mid(1) drops the EXIF segment's leading 0xFF, so the two fill bytes before
    // it supply that byte. The reader must pass over repeated 0xFF bytes to reach the marker.
    const QList<Case> cases {
        {"big-endian", soi + segment(0xE1, exif(false, {{orientation, shortType, 1, 6}})) + scan, 6},
        {"little-endian, after other tags",
         soi + segment(0xE1, exif(true, {{0x010F, 2, 4, 0}, {orientation, shortType, 1, 8}})) + scan,
         8},
        {"after JFIF, an XMP block and fill bytes",
         soi + jfif + segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>") + QByteArray("\xFF\xFF", 2)
             + segment(0xE1, exif(true, {{orientation, shortType, 1, 3}})).mid(1) + scan,
         3},
        {"none", soi + jfif + scan, 0},
        {"after the scan", soi + scan + segment(0xE1, exif(true, {{orientation, shortType, 1, 6}})), 0},
        {"out of range", soi + segment(0xE1, exif(true, {{orientation, shortType, 1, 9}})) + scan, 0},
        {"of another type", soi + segment(0xE1, exif(true, {{orientation, longType, 1, 6}})) + scan, 0},
        {"directory past the block",
         soi + segment(0xE1, exif(true, {{orientation, 3, 1, 6}}, 4000)) + scan,
         0},
        {"cut inside the block", soi + segment(0xE1, exif(true, {{orientation, 3, 1, 6}})).left(20), 0},
        {"not a JPEG",
         QByteArray("\x89PNG\r\n\x1a\n", 8) + segment(0xE1, exif(true, {{orientation, 3, 1, 6}})),
         0},
    };
    QTemporaryDir folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Every case reuses one path; Truncate keeps a shorter file from ending in the tail of a
        // longer one written before it.
        const QString path = folder.filePath("still.jpg");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        EXPECT_EQ(ExifOrientation::ofJpeg(path), c.expected);
    }
}

TEST(PictureTurn, DisplayMatricesTurnByRightAnglesOnly)
{
    // A matrix made from a quarter turn in floating point holds a rounded zero; other angles are
    // left as decoded.
    const int32_t quarter[9] = {1, -65536, 0, 65536, -1, 0, 0, 0, 1 << 30};
    // Entries twice the unit size, with the signs of a mirror, still give EXIF 2, so only the
    // signs of the matrix count, not its scale.
    const int32_t scaledMirror[9] = {-131072, 0, 0, 0, 131072, 0, 0, 0, 1 << 30};
    const int32_t eighth[9] = {46341, -46341, 0, 46341, 46341, 0, 0, 0, 1 << 30};
    EXPECT_EQ(PictureTurn::fromDisplayMatrix(quarter), PictureTurn::fromExifOrientation(8));
    EXPECT_EQ(PictureTurn::fromDisplayMatrix(scaledMirror), PictureTurn::fromExifOrientation(2));
    EXPECT_TRUE(PictureTurn::fromDisplayMatrix(eighth).isUpright());
    EXPECT_TRUE(PictureTurn::fromDisplayMatrix(nullptr).isUpright());
    EXPECT_TRUE(PictureTurn::fromExifOrientation(0).isUpright());

    // A 3 × 2 picture of 3-byte pixels turned a quarter clockwise (EXIF 6): its left column, read
    // upwards, becomes the top row.
    const uint8_t src[2][9] = {{1, 1, 1, 2, 2, 2, 3, 3, 3}, {4, 4, 4, 5, 5, 5, 6, 6, 6}};
    uint8_t dst[3][6] = {};
    // Source rows are 9 bytes (three pixels) and destination rows 6 bytes (two pixels). The turned
    // picture is 2 wide and 3 high, and its top row is src[1][0] then src[0][0], giving 4 then 1.
    PictureTurn::fromExifOrientation(6).apply(&src[0][0], 9, 3, 2, 3, &dst[0][0], 6);
    const uint8_t expected[3][6] = {{4, 4, 4, 1, 1, 1}, {5, 5, 5, 2, 2, 2}, {6, 6, 6, 3, 3, 3}};
    EXPECT_EQ(0, memcmp(dst, expected, sizeof dst));
}
