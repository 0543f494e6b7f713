#pragma once

#include "media/MediaSource.h"
#include "media/StoreReader.h"

// An SWS or EIF clip as a source: frames straight from the file, sound (SWS) as stored.
class StoreSource : public MediaSource
{
public:
    // Throws CommandError naming the file.
    explicit StoreSource(const QString &path);

    const SourceInfo &info() const override { return m_info; }
    int64_t heldFrames() const override { return m_reader.heldFrames(); }
    void readFrame(int64_t index, uint8_t *dst, int64_t stride) override;
    void readAudio(const std::function<bool(const int16_t *samples, int64_t sampleFrames)> &sink) override;

private:
    StoreReader m_reader;
    SourceInfo m_info;
};
