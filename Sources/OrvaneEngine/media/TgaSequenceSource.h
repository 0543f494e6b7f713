#pragma once

#include "media/MediaSource.h"

#include <QStringList>

#include <vector>

// A TGA sequence (or a lone TGA as a sequence of one): the first frame's header gives the picture's
// size and key; each frame file is read and decoded when asked for. TGA carries no rate: 25 fps.
class TgaSequenceSource : public MediaSource
{
public:
    // `frames`: the frame files in number order (at least one); `name`: the display name. Reads only
    // the first frame's header; throws CommandError naming the file.
    TgaSequenceSource(const QStringList &frames, const QString &name);

    const SourceInfo &info() const override { return m_info; }
    // A frame file that cannot be read or decoded, or whose size differs from the first frame's,
    // throws FrameUndecodable with the reason naming the file.
    void readFrame(int64_t index, uint8_t *dst, int64_t stride) override;
    void readAudio(const std::function<bool(const int16_t *samples, int64_t sampleFrames)> &sink) override;

    const QStringList &framePaths() const { return m_frames; }

private:
    void readFrameFile(const QString &path, uint8_t *dst, int64_t stride);

    QStringList m_frames;
    SourceInfo m_info;
    std::vector<uint8_t> m_file;
};
