/*
 * Builds a clip file in place through one FileIo. The constructor writes a provisional header with
 * zero counts; frames then go in either one after another through appendFrame, which advances
 * m_end, or by index through placeFrame, or placeRows then framePlaced, which only tally m_placed
 * and m_placedEnd under m_placedMutex. settlePlacedFrames turns that tally into the frame count
 * and m_end before the sound or finish, the sound is appended at m_end, and finish rewrites the
 * header at offset 0 with the final counts and sound format.
 */
#include "StoreWriter.h"

#include "Opaque.h"

#include "core/CommandError.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

StoreWriter::StoreWriter(int fd, const QString &name, const StoreHeader &header)
    : StoreWriter(FileIo::wrap(fd, name), header)
{ }

StoreWriter::StoreWriter(const QString &path, const StoreHeader &header)
    : StoreWriter(FileIo::create(path), header)
{ }

StoreWriter::StoreWriter(FileIo file, const StoreHeader &header)
    : m_file(std::move(file))
    , m_header(header)
{
    if (m_header.width <= 0 || m_header.height <= 0)
        throw CommandError(QStringLiteral("Could not write %1: the picture has no size.")
                               .arg(QFileInfo(m_file.path()).fileName()));
    // Counts, offsets and sound fields from the caller's header are dropped; the writer sets them
    // as data goes in.
    m_header.frames = 0;
    m_header.firstFrameOffset = StoreHeader::bytes;
    m_header.soundRate = 0;
    m_header.soundChannels = 0;
    m_header.soundBits = 0;
    m_header.soundOffset = 0;
    m_header.soundBytes = 0;
    // Fixed now so the provisional and final headers carry the same time; encode would otherwise
    // take the current time on each call.
    if (!m_header.created.isValid())
        m_header.created = QDateTime::currentDateTimeUtc();
    writeHeader();
}

void StoreWriter::writeHeader()
{
    const QByteArray bytes = m_header.encode();
    m_file.writeAt(0, bytes.constData(), size_t(bytes.size()));
}

void StoreWriter::appendFrame(const uint8_t *rgba, int64_t stride)
{
    if (m_soundStarted || m_finished)
        throw CommandError(QStringLiteral("Could not write %1: a frame came after the sound.")
                               .arg(QFileInfo(m_file.path()).fileName()));
    // The frame count field in the header is 32 bits wide.
    if (m_header.frames >= std::numeric_limits<uint32_t>::max())
        throw CommandError(
            QStringLiteral("Could not write %1: too many frames.").arg(QFileInfo(m_file.path()).fileName()));
    const int w = m_header.width, h = m_header.height;
    const int64_t rowBytes = int64_t(w) * 4;
    // Only a packed, keyed frame goes straight from the caller; otherwise it is copied to pack the
    // rows and, without a key, to set A to 255 without touching the caller's pixels.
    if (stride == rowBytes && m_header.hasKey) {
        m_file.writeAt(m_end, rgba, size_t(rowBytes * h));
    } else {
        m_frame.resize(size_t(rowBytes * h));
        for (int y = 0; y < h; ++y)
            std::memcpy(m_frame.data() + size_t(rowBytes) * size_t(y), rgba + stride * y, size_t(rowBytes));
        if (!m_header.hasKey)
            makeOpaque(m_frame.data(), w, h, rowBytes);
        m_file.writeAt(m_end, m_frame.data(), m_frame.size());
    }
    m_end += rowBytes * h;
    ++m_header.frames;
}

void StoreWriter::placeFrame(int64_t index, const uint8_t *rgba, int64_t stride, bool opaque)
{
    const int w = m_header.width, h = m_header.height;
    const int64_t rowBytes = int64_t(w) * 4;
    {
        std::lock_guard lock(m_placedMutex);
        // frames > 0 means appendFrame has been used, and the two ways of writing frames are not
        // mixed.
        if (m_soundStarted || m_finished || m_header.frames > 0 || index < 0)
            throw CommandError(QStringLiteral("Could not write %1: a frame came out of place.")
                                   .arg(QFileInfo(m_file.path()).fileName()));
        if (index >= int64_t(std::numeric_limits<uint32_t>::max()))
            throw CommandError(QStringLiteral("Could not write %1: too many frames.")
                                   .arg(QFileInfo(m_file.path()).fileName()));
    }
    // Frames follow the header at one fixed size: for 1920 × 1080, frame 3 starts at 512 + 3 ×
    // 8,294,400 = 24,883,712.
    const int64_t offset = StoreHeader::bytes + index * rowBytes * h;
    if (stride == rowBytes && (opaque || m_header.hasKey)) {
        m_file.writeAt(offset, rgba, size_t(rowBytes * h));
    } else {
        // Per-thread scratch, since several threads may place frames at once.
        thread_local std::vector<uint8_t> frame;
        frame.resize(size_t(rowBytes * h));
        for (int y = 0; y < h; ++y)
            std::memcpy(frame.data() + size_t(rowBytes) * size_t(y), rgba + stride * y, size_t(rowBytes));
        if (!m_header.hasKey)
            makeOpaque(frame.data(), w, h, rowBytes);
        m_file.writeAt(offset, frame.data(), frame.size());
    }
    // Counted only after the write returns, so a failed write leaves the frame uncounted.
    std::lock_guard lock(m_placedMutex);
    ++m_placed;
    m_placedEnd = std::max(m_placedEnd, index + 1);
}

void StoreWriter::placeRows(int64_t index, int y0, int rows, const uint8_t *rgba)
{
    const int64_t rowBytes = int64_t(m_header.width) * 4;
    {
        std::lock_guard lock(m_placedMutex);
        if (m_soundStarted || m_finished || m_header.frames > 0 || index < 0 || y0 < 0
            || y0 + rows > m_header.height)
            throw CommandError(QStringLiteral("Could not write %1: a frame came out of place.")
                                   .arg(QFileInfo(m_file.path()).fileName()));
    }
    // Rows go to their place inside the frame and A is written as given; nothing is counted until
    // framePlaced.
    m_file.writeAt(StoreHeader::bytes + index * rowBytes * m_header.height + int64_t(y0) * rowBytes,
                   rgba,
                   size_t(rowBytes * rows));
}

void StoreWriter::framePlaced(int64_t index)
{
    std::lock_guard lock(m_placedMutex);
    ++m_placed;
    m_placedEnd = std::max(m_placedEnd, index + 1);
}

void StoreWriter::settlePlacedFrames()
{
    std::lock_guard lock(m_placedMutex);
    if (m_placed == 0)
        return;
    // With each frame placed once, the count matches one past the highest index only without gaps:
    // frames 0, 1 and 3 give 3 against 4 and fail.
    if (m_placed != m_placedEnd)
        throw CommandError(QStringLiteral("Could not write %1: frames are missing.")
                               .arg(QFileInfo(m_file.path()).fileName()));
    m_header.frames = m_placed;
    // m_end now lies just past the last placed frame, where the sound will start.
    m_end = StoreHeader::bytes + m_placed * int64_t(m_header.width) * 4 * m_header.height;
    m_placed = 0;
    m_placedEnd = 0;
}

void StoreWriter::appendSound(const int16_t *samples, int64_t sampleFrames)
{
    if (m_header.kind != StoreHeader::Kind::sws)
        throw CommandError(QStringLiteral("Could not write %1: EIF clips carry no sound.")
                               .arg(QFileInfo(m_file.path()).fileName()));
    if (m_finished || sampleFrames <= 0)
        return;
    // Settles placed frames first so the sound starts after the last of them.
    settlePlacedFrames();
    if (!m_soundStarted) {
        m_soundStarted = true;
        m_header.soundOffset = m_end;
    }
    // 4 bytes per stereo sample frame: two 16-bit channels.
    const size_t bytes = size_t(sampleFrames) * 4;
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        std::vector<int16_t> little(samples, samples + 2 * sampleFrames);
        for (int16_t &s : little)
            s = qToLittleEndian(s);
        m_file.writeAt(m_end, little.data(), bytes);
    } else {
        m_file.writeAt(m_end, samples, bytes);
    }
    m_end += int64_t(bytes);
    m_header.soundBytes += int64_t(bytes);
}

void StoreWriter::finish()
{
    if (m_finished)
        return;
    settlePlacedFrames();
    // Sound format fields are set only when sound was written; otherwise the offset is cleared so
    // the header reads as soundless.
    if (m_header.soundBytes > 0) {
        m_header.soundRate = StoreHeader::soundSampleRate;
        m_header.soundChannels = 2;
        m_header.soundBits = 16;
    } else {
        m_header.soundOffset = 0;
    }
    writeHeader();
    m_file.close();
    m_finished = true;
}
