/*
 * Opens a clip file, checks its header once and works out how much of what the header claims the
 * file really holds: m_held, the whole frames present, and m_soundBytes, the sound bytes present
 * rounded down to whole sample frames. readFrame and readSound then read from offsets computed
 * from the header, bounded by those two values.
 */
#include "StoreReader.h"

#include "Opaque.h"
#include "SourceLimits.h"

#include "core/CommandError.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>

StoreReader::StoreReader(const QString &path)
    : m_file(FileIo::openRead(path))
{
    const QString name = QFileInfo(path).fileName();
    m_name = name;
    QByteArray head(StoreHeader::bytes, '\0');
    const int64_t size = m_file.size();
    // Checked before reading so the header read never runs past the end of the file.
    if (size < StoreHeader::bytes)
        throw CommandError(QStringLiteral("%1 is not an SWS clip this engine can read.").arg(name));
    m_file.readAt(0, head.data(), size_t(head.size()));
    m_header = StoreHeader::parse(head, name);

    const int64_t frameBytes = m_header.frameBytes();
    // frameBytes is never zero, as parse refuses a zero width or height; a file holding the header
    // and two and a half frames gives held = 2.
    const int64_t held
        = size > m_header.firstFrameOffset ? (size - m_header.firstFrameOffset) / frameBytes : 0;
    m_held = std::min(m_header.frames, held);
    if (m_held < 1)
        throw CommandError(QStringLiteral("%1 holds no frames.").arg(name));
    SourceLimits::checkPicture(name, m_header.width, m_header.height);
    SourceLimits::checkTiming(name, m_header.frames, m_header.rateNum, m_header.rateDen);

    // Sound lying wholly past the end leaves m_soundBytes at 0, so hasSound is false.
    if (m_header.soundRate != 0 && m_header.soundOffset < size) {
        const int64_t blockBytes = int64_t(m_header.soundChannels) * 2;
        // Rounded down to whole sample frames: stereo with 10 bytes present keeps 8.
        m_soundBytes = std::min(m_header.soundBytes, size - m_header.soundOffset) / blockBytes * blockBytes;
    }
}

void StoreReader::readFrame(int64_t index, uint8_t *dst, int64_t stride)
{
    // Clamped before the held check: with 100 frames claimed and 60 held, index 150 becomes 99 and
    // throws cut short.
    index = std::clamp<int64_t>(index, 0, m_header.frames - 1);
    if (index >= m_held)
        throw CommandError(QStringLiteral("%1 is cut short.").arg(m_name));
    const int w = m_header.width, h = m_header.height;
    const int64_t rowBytes = int64_t(w) * 4;
    const int64_t start = m_header.firstFrameOffset + index * m_header.frameBytes();
    if (stride == rowBytes) {
        m_file.readAt(start, dst, size_t(rowBytes * h));
    } else {
        // Read in bands of rows so a padded destination costs no more than a few large reads.
        const int band = int(std::max<int64_t>(1, (4 << 20) / rowBytes));
        m_rows.resize(size_t(rowBytes) * size_t(std::min(band, h)));
        for (int y = 0; y < h; y += band) {
            const int n = std::min(band, h - y);
            m_file.readAt(start + int64_t(y) * rowBytes, m_rows.data(), size_t(rowBytes * n));
            for (int i = 0; i < n; ++i)
                std::memcpy(
                    dst + stride * (y + i), m_rows.data() + size_t(rowBytes) * size_t(i), size_t(rowBytes));
        }
    }
    // Without a key the stored A is replaced by 255 whatever the file held.
    if (!m_header.hasKey)
        makeOpaque(dst, w, h, stride);
}

void StoreReader::readSound(const std::function<bool(const int16_t *, int64_t)> &sink)
{
    const int channels = m_header.soundChannels;
    // 9600 sample frames, a fifth of a second at 48 kHz; the chunk is sized for stereo since mono
    // is widened into it.
    constexpr int64_t chunkFrames = 48000 / 5;
    std::vector<int16_t> chunk(size_t(chunkFrames) * 2);
    std::vector<int16_t> mono;
    const int64_t totalFrames = m_soundBytes / (2 * channels);
    for (int64_t done = 0; done < totalFrames;) {
        const int64_t n = std::min(chunkFrames, totalFrames - done);
        const int64_t offset = m_header.soundOffset + done * 2 * channels;
        if (channels == 2) {
            m_file.readAt(offset, chunk.data(), size_t(n) * 4);
        } else {
            mono.resize(size_t(n));
            m_file.readAt(offset, mono.data(), size_t(n) * 2);
            for (int64_t i = 0; i < n; ++i)
                chunk[size_t(2 * i)] = chunk[size_t(2 * i + 1)] = mono[size_t(i)];
        }
        // Samples are stored little-endian; only a big-endian machine swaps them.
        if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
            for (int64_t i = 0; i < 2 * n; ++i)
                chunk[size_t(i)] = qFromLittleEndian(chunk[size_t(i)]);
        }
        if (!sink(chunk.data(), n))
            return;
        done += n;
    }
}
