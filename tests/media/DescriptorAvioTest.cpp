#include "media/DescriptorAvio.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

void put(AVIOContext *io, const char *text)
{
    avio_write(io, reinterpret_cast<const unsigned char *>(text), int(std::strlen(text)));
}

// What a muxer does: writes on, goes back to patch what it wrote first, asks the size, and goes on at
// the end. The bytes land in the file handed over, which stays the caller's (open, its offset
// untouched).
TEST(DescriptorAvio, WritesWhereTheMuxerSeeksIntoTheHandedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.mov"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        DescriptorAvio io;
        ASSERT_EQ(io.open(fd), 0);
        put(io.context(), "size of what follows: ??");
        // Past the buffer, so the seeks below go to the file.
        const std::string body(600 << 10, 'x');
        put(io.context(), body.c_str());
        avio_flush(io.context());
        EXPECT_EQ(avio_size(io.context()), int64_t(24 + body.size()));
        EXPECT_EQ(avio_seek(io.context(), 22, SEEK_SET), 22);
        put(io.context(), "ok");
        EXPECT_EQ(avio_seek(io.context(), int64_t(body.size()), SEEK_CUR), int64_t(24 + body.size()));
        put(io.context(), "end");
        avio_flush(io.context());
        // The seeks FFmpeg makes only in some cases, asked of the context directly.
        AVIOContext *context = io.context();
        const int64_t size = 24 + int64_t(body.size()) + 3;
        EXPECT_EQ(context->seek(context->opaque, -3, SEEK_END), size - 3);
        EXPECT_EQ(context->seek(context->opaque, 2, SEEK_CUR), size - 1);
        EXPECT_EQ(context->seek(context->opaque, -1, SEEK_SET), AVERROR(EINVAL));
        EXPECT_EQ(io.close(), 0);
        EXPECT_EQ(io.context(), nullptr);
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    EXPECT_EQ(::close(fd), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.size(), 24 + (600 << 10) + 3);
    EXPECT_TRUE(bytes.startsWith("size of what follows: ok"));
    EXPECT_TRUE(bytes.endsWith("xxend"));
}

// A write that fails once the bytes leave the buffer (a full disk) is the context's error, reported by
// close() also when nothing asked before.
TEST(DescriptorAvio, CloseReportsAFailedWrite)
{
    const int full = ::open("/dev/full", O_RDWR | O_CLOEXEC);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full";
    DescriptorAvio io;
    ASSERT_EQ(io.open(full), 0);
    put(io.context(), "the last bytes of the index");
    EXPECT_EQ(io.close(), AVERROR(ENOSPC));
    ::close(full);
}

} // namespace
