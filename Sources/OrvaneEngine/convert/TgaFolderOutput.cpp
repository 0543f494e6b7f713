/*
 * Writes each frame as its own TGA file in a folder reached only through a duplicated descriptor;
 * frameName maps a zero-based index to a one-based, zero-padded file name. A decoder's picture is
 * converted by a per-thread converter, either whole when its size differs or it cannot be done by
 * rows, or in cache-sized bands fed to a TgaBandWriter. Pipeline pictures go to TgaWriter, with no
 * copy when already in the file's order. finish() checks that every expected name is still a
 * regular file.
 */
#include "TgaFolderOutput.h"

#include "core/CommandError.h"
#include "media/FrameConverter.h"
#include "media/TgaBandWriter.h"
#include "media/TgaWriter.h"

#include <QFile>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// F_DUPFD_CLOEXEC gives this object its own copy of the folder descriptor, which is not inherited
// by child processes; the destructor closes it.
TgaFolderOutput::TgaFolderOutput(const OutputSpec &spec)
    : m_dirFd(::fcntl(spec.fd, F_DUPFD_CLOEXEC, 0))
    , m_prefix(spec.frameBase)
    , m_frames(spec.frames)
    , m_digits(spec.frameDigits)
    , m_keyed(spec.keyed)
    , m_width(spec.width)
    , m_height(spec.height)
{
    // When the copy fails, the error names the output and the system's reason.
    if (m_dirFd < 0)
        throw CommandError(QStringLiteral("Could not write %1: %2.")
                               .arg(spec.name, QString::fromLocal8Bit(std::strerror(errno))));
}

TgaFolderOutput::~TgaFolderOutput()
{
    ::close(m_dirFd);
}

void TgaFolderOutput::writeDecoded(int64_t index, const AVFrame &frame)
{
    thread_local FrameConverter converter(1);
    thread_local std::vector<uint8_t> pixels;
    const PixelOrder order = pixelOrder();
    const int bytes = bytesPerPixel(order);
    // About 128 KB a band: small enough to stay in the cache between converting and writing it.
    const int bandRows = std::max(1, (128 << 10) / std::max(1, m_width * bytes));
    const bool banded
        = frame.width == m_width && frame.height == m_height && FrameConverter::convertsRows(&frame);
    if (!banded) {
        pixels.resize(size_t(m_width) * size_t(m_height) * 4);
        if (!converter.convert(&frame, pixels.data(), int64_t(m_width) * 4, m_width, m_height, order))
            throw CommandError(QStringLiteral("%1 could not be converted.").arg(frameName(index)));
        TgaWriter::writeOrdered(m_dirFd, frameName(index), pixels.data(), m_width, m_height, m_keyed);
        return;
    }
    // The file is opened before any band is converted; bands go in from the top, and finish()
    // follows the last one.
    TgaBandWriter file(m_dirFd, frameName(index), m_width, m_height, m_keyed);
    pixels.resize(size_t(bandRows) * size_t(m_width) * size_t(bytes));
    for (int y = 0; y < m_height; y += bandRows) {
        const int rows = std::min(bandRows, m_height - y);
        if (!converter.convertRows(&frame, y, rows, pixels.data(), order))
            throw CommandError(QStringLiteral("%1 could not be converted.").arg(frameName(index)));
        file.writeRows(y, rows, pixels.data());
    }
    file.finish();
}

void TgaFolderOutput::writeFrame(int64_t index, const Picture &picture)
{
    // A picture already in the file's order is written as it stands; any other order goes to
    // TgaWriter::write with the picture's stride.
    if (picture.order == pixelOrder())
        TgaWriter::writeOrdered(
            m_dirFd, frameName(index), picture.data(), picture.width, picture.height, m_keyed);
    else
        TgaWriter::write(m_dirFd,
                         frameName(index),
                         picture.data(),
                         picture.width,
                         picture.height,
                         picture.stride(),
                         m_keyed);
}

void TgaFolderOutput::finish()
{
    // Checks every index from 0 to m_frames - 1. AT_SYMLINK_NOFOLLOW makes a link left at a
    // frame's name count as missing, just like a name that is gone or is not a regular file.
    for (int64_t index = 0; index < m_frames; ++index) {
        const QString name = frameName(index);
        struct stat st;
        if (::fstatat(m_dirFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode))
            throw CommandError(QStringLiteral("%1 went missing while the frames were written.").arg(name));
    }
}

QString TgaFolderOutput::frameName(int64_t index) const
{
    // Example: prefix "clip_" and 4 digits give "clip_0001.tga" for index 0; a number wider than
    // the digits is not cut.
    return m_prefix + QStringLiteral("%1.tga").arg(index + 1, m_digits, 10, QChar(u'0'));
}
