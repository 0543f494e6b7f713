/*
 * Builds the shared frame-buffer file in one constructor pass: it checks the sizes, creates the
 * file exclusively, reserves its full length, maps it shared for reading and writing, then closes
 * the descriptor, which the mapping does not need. Any failure after the file exists unlinks it
 * before throwing, so no half-made buffer stays on disk. The destructor unmaps, then deletes.
 */
#include "FrameBufferFile.h"

#include "core/CommandError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

namespace {
QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

FrameBufferFile::FrameBufferFile(const QString &path, int slotCount, int64_t slotBytes)
    : m_path(path)
    , m_slots(slotCount)
    , m_slotBytes(slotBytes)
{
    // The division guard keeps slotCount × slotBytes inside int64_t, so the product on the next
    // line cannot overflow.
    if (slotCount < 1 || slotBytes < 1 || slotBytes > std::numeric_limits<int64_t>::max() / slotCount)
        throw CommandError(QStringLiteral("The frame buffer of %1 slots of %2 bytes cannot be made.")
                               .arg(slotCount)
                               .arg(slotBytes));
    m_length = int64_t(slotCount) * slotBytes;

    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw CommandError(
            QStringLiteral("Could not create the frame buffer %1: %2.").arg(path, reason(errno)));

    // A sparse file would let a full disk surface later as a fault inside the mapping; reserving the
    // blocks now turns it into a clear refusal of the open. The reserved blocks read as zeros.
    int error = ::posix_fallocate(fd, 0, m_length);
    // Filesystems that cannot reserve blocks fall back to ftruncate, which sets the length without
    // reserving it, so such a file still opens.
    if (error == EOPNOTSUPP || error == EINVAL)
        error = ::ftruncate(fd, m_length) == 0 ? 0 : errno;
    void *base = MAP_FAILED;
    if (error == 0) {
        base = ::mmap(nullptr, size_t(m_length), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED)
            error = errno;
    }
    ::close(fd);
    if (error != 0) {
        ::unlink(native.constData());
        const double megabytes = double(m_length) / (1024.0 * 1024.0);
        throw CommandError(QStringLiteral("Could not make the frame buffer (%1 MB) in %2: %3.")
                               .arg(megabytes, 0, 'f', 1)
                               .arg(path, reason(error)));
    }
    m_base = static_cast<uint8_t *>(base);
}

FrameBufferFile::~FrameBufferFile()
{
    ::munmap(m_base, size_t(m_length));
    ::unlink(QFile::encodeName(m_path).constData());
}
