/*
 * Presents a StoreReader as a MediaSource: the constructor copies the header's picture, timing,
 * key and sound facts into m_info once, and frame read errors are rethrown as FrameUndecodable.
 */
#include "StoreSource.h"

#include "media/FrameUndecodable.h"

#include <QFileInfo>

#include <algorithm>

StoreSource::StoreSource(const QString &path)
    : m_reader(path)
{
    const StoreHeader &h = m_reader.header();
    m_info.kind = h.kindWord();
    m_info.name = QFileInfo(path).fileName();
    m_info.path = QFileInfo(path).absoluteFilePath();
    m_info.width = h.width;
    m_info.height = h.height;
    m_info.frames = m_reader.frames();
    m_info.rateNum = h.rateNum;
    m_info.rateDen = h.rateDen;
    m_info.scan = h.scan;
    m_info.hasKey = h.hasKey;
    m_info.hasAudio = m_reader.hasSound();
    QString detail = m_info.kind.toUpper();
    // The standard name labels the clip when set, otherwise the picture size, giving e.g. "SWS
    // 1080i50 · key" or "EIF 720×576".
    detail += QLatin1Char(' ')
              + (h.standard.isEmpty() ? QStringLiteral("%1×%2").arg(h.width).arg(h.height) : h.standard);
    if (h.hasKey)
        detail += QStringLiteral(" · key");
    m_info.detail = detail;
}

void StoreSource::readFrame(int64_t index, uint8_t *dst, int64_t stride)
{
    try {
        m_reader.readFrame(index, dst, stride);
    } catch (const CommandError &error) {
        // Reports the same clamped index the reader used, so the error names the frame actually
        // tried.
        throw FrameUndecodable(std::clamp<int64_t>(index, 0, m_info.frames - 1), error.text());
    }
}

void StoreSource::readAudio(const std::function<bool(const int16_t *samples, int64_t sampleFrames)> &sink)
{
    m_reader.readSound(sink);
}
