#pragma once

#include "OutputWriter.h"

#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

// QuickTime MOV output: ProRes 4444 with alpha when keyed, else ProRes 422 HQ, at the output's size and
// rate (interlaced with its field order when the output asks for it), plus the source's sound as 16-bit
// 48 kHz stereo PCM when the output carries a feed, interleaved with the pictures as they are written.
class MovOutput : public OutputWriter
{
public:
    // `displayName` names the output in error texts.
    MovOutput(const OutputSpec &spec, const QString &displayName);
    ~MovOutput() override;

    bool acceptsAnyOrder() const override { return false; }
    void writeFrame(int64_t index, const Picture &picture) override;
    void finish() override;

private:
    [[noreturn]] void fail(const char *what, int error) const;
    void drainPackets();
    // Writes sound up to sample frame `until` (or to its end when until < 0).
    void writeSoundUntil(int64_t until);

    OutputSpec m_spec;
    QString m_displayName;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_encoder = nullptr;
    AVStream *m_video = nullptr;
    AVStream *m_sound = nullptr;
    SwsContext *m_scaler = nullptr;
    AVFrame *m_frame = nullptr;
    AVFrame *m_source = nullptr;
    AVPacket *m_packet = nullptr;
    int64_t m_soundWritten = 0;
    bool m_soundEnded = false;
    bool m_headerWritten = false;
    std::vector<int16_t> m_chunk;
};
