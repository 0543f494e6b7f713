#pragma once

#include "OutputWriter.h"
#include "media/DescriptorAvio.h"

#include <mutex>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

// QuickTime MOV output: ProRes 4444 with alpha when keyed, else ProRes 422 HQ, at the output's size and
// rate (interlaced with its field order when the output asks for it; pixels that are not square said
// in the file, so players show them at their shape), plus the source's sound as 16-bit
// 48 kHz stereo PCM when the output carries a feed, interleaved with the pictures as they are written.
// The colours are those of the output's size, in the studio range ProRes expects: the HD matrix and
// primaries from 720 lines up, the SD ones below (the default our readers take for untagged YUV). The
// stream and every picture carry them as tags, since ProRes readers take each picture's own tags over
// the file's. Pictures are converted into the encoder's 10-bit YUV on the pipeline's workers: from the
// decoder's own YUV in one step where the source's pictures pass through unchanged in the output's
// matrix and studio range (no round trip through 8-bit R, G, B, A, so the result is closer to the
// source), else from R, G, B, A.
class MovOutput : public OutputWriter
{
public:
    // Writes into the file OutputSpec::fd, through a copy of its descriptor.
    explicit MovOutput(const OutputSpec &spec);
    ~MovOutput() override;
    MovOutput(const MovOutput &) = delete;
    MovOutput &operator=(const MovOutput &) = delete;

    bool acceptsAnyOrder() const override { return false; }
    void writeFrame(int64_t index, const Picture &picture) override;
    bool prepares() const override { return true; }
    PreparedPicture prepare(const Picture &picture) override;
    bool takesDecoded() const override { return true; }
    PreparedPicture prepare(const AVFrame &decoded) override;
    void writePrepared(int64_t index, AVPacket &packet) override;
    void finish() override;

private:
    [[noreturn]] void fail(const char *what, int error) const;
    void drainPackets();
    // Writes sound up to sample frame `until` (or to its end when until < 0).
    void writeSoundUntil(int64_t until);
    // A frame of the encoder's format from the free ones (or a new one), handed back when released.
    std::shared_ptr<AVFrame> takeFrame();
    // Encodes one picture with an encoder of the free ones (or a new one): ProRes pictures stand
    // alone, so each worker encodes its own.
    PreparedPicture encode(AVFrame &frame);
    // Opens an encoder of the output's settings with `threads` threads (slices).
    AVCodecContext *openEncoder(int threads);
    // Converts `source` into `target` with a scaler of the free ones set up for it (one thread each:
    // the workers convert several pictures at once).
    void convertInto(const AVFrame &source, bool sourceIsRgb, AVFrame &target);

    struct Scaler
    {
        SwsContext *context = nullptr;
        int format = -1, width = 0, height = 0;
    };

    OutputSpec m_spec;
    DescriptorAvio m_io; // outlives m_format, which writes through it
    AVFormatContext *m_format = nullptr;
    const AVCodec *m_codec = nullptr;
    AVCodecContext *m_encoder = nullptr;
    AVStream *m_video = nullptr;
    AVStream *m_sound = nullptr;
    AVPacket *m_packet = nullptr;
    int m_matrix = 0; // the scaler's colour matrix (SWS_CS_…) the output is converted to and tagged with
    std::mutex m_freeMutex;
    std::vector<AVFrame *> m_freeFrames;
    std::vector<Scaler> m_freeScalers;
    std::vector<AVCodecContext *> m_freeEncoders;
    int64_t m_soundWritten = 0;
    bool m_soundEnded = false;
    bool m_headerWritten = false;
    std::vector<int16_t> m_chunk;
};
