/*
 * Gives an FFmpeg muxer an output context backed by a private copy of the caller's descriptor.
 * open() duplicates the descriptor and builds a write-only context whose two callbacks reach this
 * object through the opaque pointer. writePacket() and seek() both work from m_position, so each
 * write lands where the last seek put it, by pwrite, without the descriptor's own file offset.
 * close() flushes, takes the context's error, then frees the context and closes the copy. The
 * destructor frees whatever is left without reporting.
 */
#include "DescriptorAvio.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fewer, larger writes than the FFmpeg default; the bytes of the file do not depend on it.
constexpr int bufferBytes = 256 << 10;

} // namespace

DescriptorAvio::~DescriptorAvio()
{
    freeContext();
    if (m_fd >= 0)
        ::close(m_fd);
}

int DescriptorAvio::open(int fd)
{
    // A second open() without close() is refused, so an earlier context or descriptor is never
    // overwritten or leaked.
    if (m_fd >= 0 || m_context)
        return AVERROR(EBUSY);
    // The copy is close-on-exec and separate from the caller's number, so the caller may close its
    // own descriptor at any time.
    m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0)
        return AVERROR(errno);
    m_position = 0;
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferBytes));
    // The write flag is 1 and no read callback is given, so the context only writes.
    if (buffer)
        m_context = avio_alloc_context(buffer, bufferBytes, 1, this, nullptr, &writePacket, &seek);
    // No context owns the buffer yet, so it is freed here; av_free accepts null.
    if (!m_context) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    return 0;
}

int DescriptorAvio::close()
{
    int error = 0;
    if (m_context) {
        avio_flush(m_context);
        // The error is read after the flush, so a failure in the last buffered write is included.
        error = m_context->error;
        freeContext();
    }
    if (m_fd >= 0) {
        const int fd = m_fd;
        m_fd = -1;
        // Some file systems report a failed write only here.
        if (::close(fd) != 0 && errno != EINTR && error >= 0)
            error = AVERROR(errno);
    }
    return error;
}

void DescriptorAvio::freeContext()
{
    if (!m_context)
        return;
    // The context may have replaced the buffer it was given.
    av_freep(&m_context->buffer);
    avio_context_free(&m_context);
}

int DescriptorAvio::writePacket(void *opaque, uint8_t *data, int size)
{
    auto *self = static_cast<DescriptorAvio *>(opaque);
    int done = 0;
    while (done < size) {
        // Short writes go on from where they stopped, and m_position moves with each chunk.
        const ssize_t put = ::pwrite(self->m_fd, data + done, size_t(size - done), off_t(self->m_position));
        if (put < 0 && errno == EINTR)
            continue;
        // A write of zero bytes becomes EIO, so the loop cannot spin without progress.
        if (put <= 0)
            return put < 0 ? AVERROR(errno) : AVERROR(EIO);
        done += int(put);
        self->m_position += put;
    }
    return size;
}

int64_t DescriptorAvio::seek(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<DescriptorAvio *>(opaque);
    auto fileSize = [&]() -> int64_t {
        struct stat st;
        return ::fstat(self->m_fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    };
    // Every seek here only sets a number, so the force flag changes nothing and is dropped.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return fileSize();
    int64_t from = 0;
    switch (whence) {
    case SEEK_SET: break;
    case SEEK_CUR: from = self->m_position; break;
    case SEEK_END:
        from = fileSize();
        if (from < 0)
            return from;
        break;
    default: return AVERROR(EINVAL);
    }
    // Rejects a target past INT64_MAX or before 0 and leaves m_position as it was; from 100 with
    // offset -150 gives -50, so EINVAL is returned.
    if ((offset > 0 && from > std::numeric_limits<int64_t>::max() - offset) || from + offset < 0)
        return AVERROR(EINVAL);
    self->m_position = from + offset;
    return self->m_position;
}
