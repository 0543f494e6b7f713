/*
 * Wraps one POSIX descriptor per FileIo and turns every failure into a CommandError naming the
 * file. The static openers each produce a descriptor that the object then owns; a move hands it
 * over by setting the source to -1, and the destructor or close() releases it. Reads and writes
 * are positioned (pread, pwrite, pwritev) and loop over short transfers and EINTR. readPrefix,
 * readAll and writeWhole each open, use and drop a temporary FileIo, so the descriptor is closed
 * even when a step throws.
 */
#include "FileIo.h"

#include "PathCheck.h"
#include "core/CommandError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {

QByteArray nativePath(const QString &path)
{
    // encodeName gives the local 8-bit file-name encoding the system calls take.
    return QFile::encodeName(path);
}

[[noreturn]] void failPath(const QString &path, const char *verb, int error)
{
    // Only the file name is shown, not its folder: path /a/12.SWS, verb read and ENOENT give
    // "Could not read 12.SWS: No such file or directory."
    throw CommandError(
        QStringLiteral("Could not %1 %2: %3.")
            .arg(QLatin1String(verb), QFileInfo(path).fileName(), QString::fromLocal8Bit(strerror(error))));
}

int openOrFail(const QString &path, int flags, const char *verb)
{
    // The mode 0644 matters only when flags hold O_CREAT; O_CLOEXEC is added to every open.
    const int fd = ::open(nativePath(path).constData(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        failPath(path, verb, errno);
    return fd;
}

} // namespace

FileIo::FileIo(int fd, const QString &path)
    : m_fd(fd)
    , m_path(path)
{ }

std::optional<QString> FileIo::notReadable(const QString &path)
{
    if (std::optional<QString> mistaken = PathCheck::mistakenName(path))
        return mistaken;
    struct stat st;
    // stat follows symbolic links, so a loop or a dangling link fails here with its errno.
    if (::stat(nativePath(path).constData(), &st) != 0)
        return PathCheck::unreachable(path, errno);
    // Folders pass as readable sources along with plain files.
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return std::nullopt;
    return notPlainFile(path, st.st_mode);
}

QString FileIo::notPlainFile(const QString &path, unsigned mode)
{
    const QString name = QFileInfo(path).fileName();
    // Anything not a pipe, socket or device gets the general message below.
    const char *what = S_ISFIFO(mode)                   ? "a named pipe"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                        : nullptr;
    if (!what)
        return QStringLiteral("Could not read %1: it is not a plain file.").arg(name);
    return QStringLiteral("Could not read %1: it is %2, not a file.").arg(name, QLatin1String(what));
}

FileIo FileIo::openRead(const QString &path)
{
    // Opened without waiting: opening a named pipe would otherwise block until someone writes to it,
    // and nothing could ever wake the thread. Only plain files are read.
    const int fd = openOrFail(path, O_RDONLY | O_NONBLOCK, "read");
    struct stat st;
    // On each refusal the descriptor is closed before throwing, since no FileIo owns it yet.
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        failPath(path, "read", error);
    }
    // A folder opens read-only without error, so it is caught here and reported as EISDIR.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        failPath(path, "read", EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw CommandError(notPlainFile(path, st.st_mode));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return FileIo(fd, path);
}

FileIo FileIo::create(const QString &path)
{
    // Never through a symbolic link, and never into a named pipe or socket someone left at the name
    // (opened without waiting, then refused).
    const int fd = openOrFail(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, "write");
    struct stat st = {};
    // error ends as fstat's errno, as 0 for a plain file, or as EEXIST for anything else found at
    // the name.
    int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EEXIST;
    // Emptied only when it holds anything: truncating a file, even an empty one made for the writer,
    // makes some file systems write it all out as it is closed.
    if (error == 0 && st.st_size > 0 && ::ftruncate(fd, 0) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        failPath(path, "write", error);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return FileIo(fd, path);
}

FileIo FileIo::wrap(int fd, const QString &name)
{
    // Unlike create(), nothing is checked or truncated; only the copy is owned and later closed.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        failPath(name, "write", errno);
    return FileIo(own, name);
}

FileIo FileIo::createIn(int dirFd, const QString &name)
{
    // O_EXCL with O_NOFOLLOW fails on any existing entry, a dangling link included, so nothing is
    // overwritten.
    const int fd = ::openat(
        dirFd, nativePath(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        failPath(name, "write", errno);
    return FileIo(fd, name);
}

FileIo::FileIo(FileIo &&other) noexcept
    : m_fd(other.m_fd)
    , m_path(std::move(other.m_path))
{
    // The moved-from object keeps -1, so its destructor closes nothing.
    other.m_fd = -1;
}

FileIo &FileIo::operator=(FileIo &&other) noexcept
{
    if (this != &other) {
        // The descriptor held before is closed before the other's is taken; moving an object onto
        // itself changes nothing.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

FileIo::~FileIo()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileIo::fail(const char *verb, int error) const
{
    failPath(m_path, verb, error);
}

int64_t FileIo::size() const
{
    struct stat st;
    if (fstat(m_fd, &st) != 0)
        fail("read", errno);
    return int64_t(st.st_size);
}

void FileIo::readAt(int64_t offset, void *buffer, size_t n) const
{
    auto *p = static_cast<char *>(buffer);
    while (n > 0) {
        const ssize_t got = ::pread(m_fd, p, n, off_t(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail("read", errno);
        }
        // A read of zero bytes before n is reached means end of file.
        if (got == 0)
            throw CommandError(QStringLiteral("%1 is cut short.").arg(QFileInfo(m_path).fileName()));
        p += got;
        n -= size_t(got);
        offset += got;
    }
}

void FileIo::writeAt(int64_t offset, const void *data, size_t n)
{
    const auto *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t put = ::pwrite(m_fd, p, n, off_t(offset));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail("write", errno);
        }
        p += put;
        n -= size_t(put);
        offset += put;
    }
}

void FileIo::writeGatheredAt(int64_t offset, const struct iovec *pieces, int count)
{
    // The kernel may write less than asked; the rest is written from where it stopped.
    std::vector<iovec> rest(pieces, pieces + count);
    // A copy is made so entries can be trimmed while the caller's pieces stay untouched.
    size_t first = 0;
    while (first < rest.size()) {
        // At most IOV_MAX pieces go in one call; the remainder goes in later passes.
        const int batch = int(std::min<size_t>(rest.size() - first, IOV_MAX));
        const ssize_t put = ::pwritev(m_fd, rest.data() + first, batch, off_t(offset));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail("write", errno);
        }
        if (put == 0)
            fail("write", EIO);
        offset += put;
        size_t done = size_t(put);
        // Skips the pieces written in full; with pieces of 10 and 20 bytes and 15 written, first
        // moves to the second piece, which is advanced by 5 and keeps 15.
        while (first < rest.size() && done >= rest[first].iov_len) {
            done -= rest[first].iov_len;
            ++first;
        }
        if (done > 0) {
            rest[first].iov_base = static_cast<char *>(rest[first].iov_base) + done;
            rest[first].iov_len -= done;
        }
    }
}

void FileIo::close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    // m_fd is cleared first, so after a throw the destructor does not close the descriptor again.
    m_fd = -1;
    // EINTR counts as closed, since retrying could close a descriptor number already reused.
    if (::close(fd) != 0 && errno != EINTR)
        fail("write", errno);
}

size_t FileIo::readPrefix(const QString &path, void *buffer, size_t n)
{
    FileIo file = openRead(path);
    auto *p = static_cast<char *>(buffer);
    size_t total = 0;
    while (total < n) {
        // Unlike readAt, end of file only stops the loop, and total is what was actually read.
        const ssize_t got = ::pread(file.m_fd, p + total, n - total, off_t(total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            file.fail("read", errno);
        }
        if (got == 0)
            break;
        total += size_t(got);
    }
    return total;
}

void FileIo::readAll(const QString &path, std::vector<uint8_t> &out)
{
    FileIo file = openRead(path);
    // The size comes from fstat first; a file that shrinks meanwhile is then reported by readAt as
    // cut short.
    out.resize(size_t(file.size()));
    file.readAt(0, out.data(), out.size());
}

void FileIo::writeWhole(const QString &path, const void *data, size_t n)
{
    FileIo file = create(path);
    file.writeAt(0, data, n);
    // close() is called here so that a late write failure throws instead of being dropped by the
    // destructor.
    file.close();
}
