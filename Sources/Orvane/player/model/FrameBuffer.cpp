/*
 * Maps a clip's frame-buffer file read-only, once its declared geometry is checked to fit the
 * file, and hands out zero-copy RGBA images of its slots. map() always returns the buffer in a
 * shared pointer, which image() needs for shared_from_this(). Every image holds a heap copy of
 * that pointer until releaseOwner deletes it, so the mapping outlives its images.
 */
#include "FrameBuffer.h"

#include <QFile>

#include <climits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// a × b, or false when the product does not fit a signed 64-bit value (both are at least 0).
bool multiply(qint64 a, qint64 b, qint64 &product)
{
    return !__builtin_mul_overflow(a, b, &product);
}

// Closes the descriptor on every way out of map().
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void releaseOwner(void *owner)
{
    delete static_cast<std::shared_ptr<const FrameBuffer> *>(owner);
}

} // namespace

std::shared_ptr<FrameBuffer> FrameBuffer::map(const ClipInfo &clip)
{
    const QByteArray path = QFile::encodeName(clip.bufferPath);
    if (path.isEmpty())
        return nullptr;
    // The braced descriptor is closed by ~Descriptor on every return below, including after a
    // successful mmap, which keeps its own reference to the file.
    const Descriptor file {::open(path.constData(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return nullptr;

    qint64 pixels = 0, frameBytes = 0, length = 0;
    // Example: 1920 × 1080 needs 8,294,400 bytes a frame, so slotBytes must be at least that, and
    // 3 such slots need a file of at least 24,883,200 bytes.
    if (clip.slotCount < 1 || clip.slotBytes < 1 || clip.width < 0 || clip.height < 0
        || !multiply(clip.width, clip.height, pixels) || !multiply(pixels, 4, frameBytes)
        || clip.slotBytes < frameBytes || !multiply(clip.slotCount, clip.slotBytes, length))
        return nullptr;
    if (quint64(length) > SIZE_MAX)
        return nullptr;

    struct stat status;
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || qint64(status.st_size) < length)
        return nullptr;

    void *base = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, file.fd, 0);
    if (base == MAP_FAILED || base == nullptr)
        return nullptr;
    return std::shared_ptr<FrameBuffer>(new FrameBuffer(static_cast<const uchar *>(base), length, clip));
}

FrameBuffer::FrameBuffer(const uchar *base, qint64 length, const ClipInfo &clip)
    : m_base(base)
    , m_length(length)
    , m_width(clip.width)
    , m_height(clip.height)
    , m_slotBytes(clip.slotBytes)
    , m_slotCount(clip.slotCount)
{ }

FrameBuffer::~FrameBuffer()
{
    ::munmap(const_cast<uchar *>(m_base), size_t(m_length));
}

QImage FrameBuffer::image(qint64 slot) const
{
    if (m_width < 1 || m_height < 1 || m_width > INT_MAX / 4 || m_height > INT_MAX)
        return {};
    // Negative slots wrap too: with 4 slots, slot -1 gives (-1 % 4 + 4) % 4 = 3.
    const qint64 index = (slot % m_slotCount + m_slotCount) % m_slotCount;
    const uchar *start = m_base + index * m_slotBytes;
    // Freed by releaseOwner when Qt drops the image's pixels, or at once below if no image could
    // be made.
    auto *owner = new std::shared_ptr<const FrameBuffer>(shared_from_this());
    QImage picture(start,
                   int(m_width),
                   int(m_height),
                   qsizetype(m_width) * 4,
                   QImage::Format_RGBA8888,
                   releaseOwner,
                   owner);
    if (picture.isNull())
        delete owner;
    return picture;
}
