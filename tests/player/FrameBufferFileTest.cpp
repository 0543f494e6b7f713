/*
 * Checks that FrameBufferFile makes a file of slot count times slot bytes, that writes through its
 * slots show at once in a reader's shared read-only mapping, and that destroying it deletes the
 * file while such mappings stay readable. It throws CommandError for an existing path, zero slots,
 * zero slot bytes or a missing folder.
 */
#include "player/FrameBufferFile.h"

#include "core/CommandError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

TEST(FrameBufferFile, IsFullSizeSharedAndOutlivedByReadersMappings)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fb-1.rgba"));
    const int64_t slotBytes = 320 * 180 * 4;
    auto buffer = std::make_unique<FrameBufferFile>(path, 3, slotBytes);
    // Three slots of 320 × 180 × 4 = 230400 bytes make a 691200-byte file.
    EXPECT_EQ(QFileInfo(path).size(), 3 * slotBytes);

    // A reader maps the file the way the application does: read-only, shared, whole length.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void *map = ::mmap(nullptr, size_t(3 * slotBytes), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(map, MAP_FAILED);
    const auto *reader = static_cast<const uint8_t *>(map);
    EXPECT_EQ(reader[2 * slotBytes + slotBytes - 1], 0);

    buffer->slot(2)[slotBytes - 1] = 0xAB;
    buffer->slot(0)[0] = 0x12;
    // Slot 2's last byte sits at 2 × slotBytes + slotBytes − 1 = 3 × slotBytes − 1, the file's
    // last byte.
    EXPECT_EQ(reader[3 * slotBytes - 1], 0xAB);
    EXPECT_EQ(reader[0], 0x12);

    // Destroying the buffer removes the file from disk.
    buffer.reset();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(reader[3 * slotBytes - 1], 0xAB); // still mapped and readable after the delete
    ::munmap(map, size_t(3 * slotBytes));
}

TEST(FrameBufferFile, RefusesToReuseAFileOrMakeAnEmptyBuffer)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fb-1.rgba"));
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    EXPECT_THROW(FrameBufferFile(path, 2, 16), CommandError);
    EXPECT_EQ(QFileInfo(path).size(), 3); // the existing file is left alone

    EXPECT_THROW(FrameBufferFile(dir.filePath(QStringLiteral("a")), 0, 16), CommandError);
    EXPECT_THROW(FrameBufferFile(dir.filePath(QStringLiteral("b")), 2, 0), CommandError);
    // The folder "missing" does not exist, so the file cannot be created.
    EXPECT_THROW(FrameBufferFile(dir.filePath(QStringLiteral("missing/c")), 2, 16), CommandError);
}
