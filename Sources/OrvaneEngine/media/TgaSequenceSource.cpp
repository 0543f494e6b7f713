#include "TgaSequenceSource.h"

#include "Opaque.h"

#include "core/CommandError.h"
#include "media/FileIo.h"
#include "media/FrameUndecodable.h"
#include "media/TgaReader.h"

#include <QFileInfo>

#include <algorithm>

TgaSequenceSource::TgaSequenceSource(const QStringList &frames, const QString &name)
    : m_frames(frames)
{
    const TgaInfo first = TgaReader::readHeader(frames.first());
    // Every frame gets a buffer of the first frame's size before any is decoded, so a damaged header
    // claiming a huge picture is refused here rather than allocated.
    if (FileIo::openRead(frames.first()).size() < TgaReader::smallestFileBytes(first))
        throw CommandError(QStringLiteral("%1 is cut short.").arg(QFileInfo(frames.first()).fileName()));
    m_info.kind = QStringLiteral("tga");
    m_info.name = name;
    m_info.path = QFileInfo(frames.first()).absoluteFilePath();
    m_info.width = first.width;
    m_info.height = first.height;
    m_info.frames = frames.size();
    m_info.hasKey = first.hasKey;
    m_info.detail
        = QStringLiteral("TGA %1×%2 %3-bit").arg(first.width).arg(first.height).arg(first.bitsPerPixel);
}

void TgaSequenceSource::readFrame(int64_t index, uint8_t *dst, int64_t stride)
{
    index = std::clamp<int64_t>(index, 0, m_info.frames - 1);
    try {
        readFrameFile(m_frames.at(qsizetype(index)), dst, stride);
    } catch (const CommandError &error) {
        throw FrameUndecodable(index, error.text());
    }
}

void TgaSequenceSource::readFrameFile(const QString &path, uint8_t *dst, int64_t stride)
{
    FileIo::readAll(path, m_file);
    const QString name = QFileInfo(path).fileName();
    const TgaInfo info = TgaReader::parseHeader(m_file.data(), m_file.size(), name);
    if (info.width != m_info.width || info.height != m_info.height)
        throw CommandError(QStringLiteral("%1 is %2×%3, unlike the first frame of its sequence (%4×%5).")
                               .arg(name)
                               .arg(info.width)
                               .arg(info.height)
                               .arg(m_info.width)
                               .arg(m_info.height));
    TgaReader::decode(m_file.data(), m_file.size(), name, dst, stride);
    // The first frame decides whether the clip has a key; a later frame that brings alpha of its own
    // must not show through a clip that says it has none.
    if (!m_info.hasKey && info.hasKey)
        makeOpaque(dst, m_info.width, m_info.height, stride);
}

void TgaSequenceSource::readAudio(const std::function<bool(const int16_t *, int64_t)> &) { }
