/*
 * Maps a buffer file written here through FrameBuffer::map and checks that slot images read the
 * mapping directly with ring wrap-around. It also checks that the mapping outlives the buffer
 * while an image holds it, and that bad geometry, non-files and zero-sized frames are refused or
 * give no picture without leaking a descriptor.
 */
#include "Orvane/player/model/FrameBuffer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Open descriptors of this process.
int openDescriptors()
{
    // Counts entries under /proc/self/fd, so the descriptor checks work only where Linux's procfs
    // is mounted.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// A buffer file of `slots` slots of `slotBytes` bytes; byte i of slot k holds (k * 16 + i) mod 256.
ClipInfo
writeBuffer(const QTemporaryDir &dir, qint64 width, qint64 height, qint64 slotCount, qint64 slotBytes)
{
    ClipInfo clip;
    clip.width = width;
    clip.height = height;
    clip.slotCount = slotCount;
    clip.slotBytes = slotBytes;
    clip.bufferPath = dir.filePath(QStringLiteral("fb.rgba"));
    QByteArray bytes(slotCount * slotBytes, '\0');
    for (qint64 k = 0; k < slotCount; ++k)
        for (qint64 i = 0; i < slotBytes; ++i)
            bytes[k * slotBytes + i] = char((k * 16 + i) & 0xff);
    QFile file(clip.bufferPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return clip;
}

} // namespace

TEST(FrameBuffer, SlotPicturesReadTheMappingInPlace)
{
    QTemporaryDir dir;
    const ClipInfo clip = writeBuffer(dir, 2, 2, 8, 20); // 16 bytes of picture, 4 unread
    const int before = openDescriptors();
    std::shared_ptr<FrameBuffer> buffer = FrameBuffer::map(clip);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(openDescriptors(), before) << "the descriptor is closed once the file is mapped";
    EXPECT_EQ(buffer->width(), 2);
    EXPECT_EQ(buffer->slotCount(), 8);

    // Slot numbers wrap around the ring: 9 reads slot 1, 8 reads slot 0.
    const struct
    {
        qint64 asked, read;
    } wraps[] = {{0, 0}, {1, 1}, {7, 7}, {8, 0}, {9, 1}};
    for (const auto &s : wraps) {
        SCOPED_TRACE(s.asked);
        const QImage image = buffer->image(s.asked);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
        EXPECT_EQ(image.size(), QSize(2, 2));
        // Slot k starts with byte k × 16, so pixel (0,0) holds its first four bytes, and pixel
        // (1,1), the fourth pixel of a 2×2 RGBA frame, holds bytes 12 to 15.
        const int first = int(s.read * 16) & 0xff;
        EXPECT_EQ(image.pixelColor(0, 0), QColor(first, first + 1, first + 2, first + 3));
        EXPECT_EQ(image.pixelColor(1, 1), QColor(first + 12, first + 13, first + 14, first + 15));
    }

    // No copy: what the engine writes later is what the image reads.
    const QImage image = buffer->image(1);
    QFile file(clip.bufferPath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // With 20-byte slots, offset 20 is the start of slot 1, the first pixel of the image taken
    // above.
    file.seek(20);
    file.write(QByteArray("\x01\x02\x03\x04", 4));
    file.close();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(1, 2, 3, 4));

    // An image keeps its buffer mapped after the last other owner let go.
    buffer.reset();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(1, 2, 3, 4));
}

TEST(FrameBuffer, RefusesGeometryThatWouldReadOutsideTheMapping)
{
    // Half the qint64 range, so products such as huge × 16 or huge × huge exceed qint64 and map
    // must detect that rather than wrap.
    constexpr qint64 huge = std::numeric_limits<qint64>::max() / 2;
    const struct Case
    {
        const char *what;
        qint64 width, height, slotCount, slotBytes;
        qint64 fileBytes; // -1: the full size
    } cases[] = {
        {"no slots", 2, 2, 0, 16, -1},
        {"negative slots", 2, 2, -3, 16, -1},
        {"empty slots", 0, 0, 4, 0, -1},
        {"slot shorter than a frame", 2, 2, 4, 15, -1},
        {"slots times slot size overflows", 2, 2, huge, 16, 64},
        {"width times height overflows", huge, huge, 4, 16, -1},
        {"negative size", -2, -2, 4, 16, -1},
        {"file shorter than its slots", 2, 2, 4, 16, 63},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        // Each case starts from a valid 4-slot, 16-byte file in its own folder and then spoils the
        // geometry or size; the overflow case keeps the full 64 bytes, so only the product is
        // wrong.
        ClipInfo clip = writeBuffer(dir, 2, 2, 4, 16);
        if (c.fileBytes >= 0)
            QFile::resize(clip.bufferPath, c.fileBytes);
        clip.width = c.width;
        clip.height = c.height;
        clip.slotCount = c.slotCount;
        clip.slotBytes = c.slotBytes;
        const int before = openDescriptors();
        EXPECT_FALSE(FrameBuffer::map(clip));
        // Equal counts show that a refused map closes whatever it opened.
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST(FrameBuffer, RefusesWhatIsNotARegularFile)
{
    QTemporaryDir dir;
    ClipInfo clip = writeBuffer(dir, 2, 2, 4, 16);
    for (const QString &path : {dir.filePath(QStringLiteral("missing")), dir.path(), QString()}) {
        SCOPED_TRACE(path.toStdString());
        clip.bufferPath = path;
        EXPECT_FALSE(FrameBuffer::map(clip));
    }
}

TEST(FrameBuffer, AZeroSizedFrameMapsButGivesNoPicture)
{
    QTemporaryDir dir;
    // A zero width with 8-byte slots passes the check that refuses zero-byte slots, but a 0×4
    // frame still yields a null image.
    const ClipInfo clip = writeBuffer(dir, 0, 4, 2, 8);
    const auto buffer = FrameBuffer::map(clip);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(buffer->image(0).isNull());
}
