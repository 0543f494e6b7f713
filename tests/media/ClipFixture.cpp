/*
 * Encodes small MOV clips and single still images with FFmpeg's libraries, so media tests can
 * check decoded pixels against known values. writeClip gathers its FFmpeg objects in a Muxing,
 * whose destructor frees them on every return path. For each frame index it paints the picture
 * with paint() and hands it to drain(), which encodes the frame and writes the resulting packets,
 * and when audio is asked for it adds matching PCM samples. Sending a null frame through drain()
 * at the end flushes each encoder before the trailer is written. writeImage encodes one painted
 * picture and writes its packet straight to a file.
 */
#include "ClipFixture.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <vector>

namespace {

// Frame k gets luma 20 + 7k and alpha 250 − 7k, while chroma gets 128. For example, k = 3 gives
// luma 41 and alpha 229. At a depth above 8 bits the values are shifted up, so 41 becomes 164 at
// 10 bits.
void paint(AVFrame *frame, int k)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const int depth = desc->comp[0].depth;
    const bool rgb = desc->flags & AV_PIX_FMT_FLAG_RGB;
    const int luma = 20 + 7 * k, alpha = 250 - 7 * k;
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        // Planes 1 and 2 are chroma and may be subsampled. AV_CEIL_RSHIFT rounds up, so a width of
        // 64 with log2_chroma_w 1 gives 32 samples.
        const int h
            = plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
        const int w
            = plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w) : frame->width;
        for (int y = 0; y < h; ++y) {
            uint8_t *row = frame->data[plane] + frame->linesize[plane] * y;
            for (int x = 0; x < w; ++x) {
                if (rgb) { // packed RGBA
                    row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = uint8_t(luma);
                    row[4 * x + 3] = uint8_t(alpha);
                    continue;
                }
                int value = plane == 0 ? luma : plane == 3 ? alpha : 128;
                if (depth > 8) {
                    value <<= depth - 8;
                    std::memcpy(row + 2 * x, &value, 2);
                } else {
                    row[x] = uint8_t(value);
                }
            }
            if (rgb)
                break;
        }
        if (rgb)
            break;
    }
}

// Owns every FFmpeg object that writeClip allocates, so each early `return false` frees whatever
// was created up to that point.
struct Muxing
{
    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    ~Muxing()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // format is null if allocating the output context failed, and then there is nothing to
        // close.
        if (format) {
            avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// Sends `frame` to the encoder (null starts flushing) and then takes packets until
// avcodec_receive_packet returns nonzero, meaning it needs more input or has finished.
bool drain(Muxing &m, AVCodecContext *codec, AVStream *stream, const AVFrame *frame)
{
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    while (avcodec_receive_packet(codec, m.packet) == 0) {
        if (m.packet->duration == 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO)
            m.packet->duration = 1; // else the container's edit list ends before the last frame
        // Converts timestamps from the codec's time base to the stream's. For example, video pts 3
        // at 1/25 becomes 1536 at 1/12800.
        av_packet_rescale_ts(m.packet, codec->time_base, stream->time_base);
        m.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(m.format, m.packet) < 0)
            return false;
    }
    return true;
}

} // namespace

bool writeClip(const QString &path, const ClipSpec &spec)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(spec.codec);
    if (!codec)
        return false;
    Muxing m;
    const QByteArray file = QFile::encodeName(path);
    // The "mov" muxer is chosen by name, whatever extension the path has.
    if (avformat_alloc_output_context2(&m.format, nullptr, "mov", file.constData()) < 0)
        return false;
    AVStream *vs = avformat_new_stream(m.format, nullptr);
    m.video = avcodec_alloc_context3(codec);
    m.video->width = spec.width;
    m.video->height = spec.height;
    // -1 selects the first pixel format in the encoder's own list.
    m.video->pix_fmt = spec.pixelFormat >= 0 ? AVPixelFormat(spec.pixelFormat) : codec->pix_fmts[0];
    m.video->time_base = {1, 25};
    m.video->framerate = {25, 1};
    m.video->gop_size = spec.gop;
    m.video->max_b_frames = spec.bFrames;
    // The encoder puts its codec headers in extradata, which then reaches the stream through
    // avcodec_parameters_from_context.
    m.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m.video, codec, nullptr) < 0
        || avcodec_parameters_from_context(vs->codecpar, m.video) < 0)
        return false;
    vs->time_base = {1, 12800};

    AVStream *as = nullptr;
    // The audio stream is added only when at least one channel is asked for.
    if (spec.audioChannels > 0) {
        const AVCodec *pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        as = avformat_new_stream(m.format, nullptr);
        m.audio = avcodec_alloc_context3(pcm);
        m.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        m.audio->sample_rate = 44100;
        av_channel_layout_default(&m.audio->ch_layout, spec.audioChannels);
        m.audio->time_base = {1, 44100};
        if (avcodec_open2(m.audio, pcm, nullptr) < 0
            || avcodec_parameters_from_context(as->codecpar, m.audio) < 0)
            return false;
        as->time_base = {1, 44100};
    }
    AVDictionary *options = nullptr;
    // "faststart" makes the muxer move the index to the front of the file when it finishes, which
    // the cut-file test depends on.
    if (spec.headerFirst)
        av_dict_set(&options, "movflags", "faststart", 0);
    // The && stops after a failed avio_open, so no header is written. The options dictionary is
    // freed in either case.
    const bool opened = avio_open(&m.format->pb, file.constData(), AVIO_FLAG_WRITE) >= 0
                        && avformat_write_header(m.format, &options) >= 0;
    av_dict_free(&options);
    if (!opened)
        return false;

    for (int k = 0; k < spec.frames; ++k) {
        // The same AVFrame is used for video and audio, so its old buffers and properties must be
        // dropped before new ones are allocated.
        av_frame_unref(m.frame);
        m.frame->format = m.video->pix_fmt;
        m.frame->width = spec.width;
        m.frame->height = spec.height;
        if (av_frame_get_buffer(m.frame, 0) < 0)
            return false;
        paint(m.frame, k);
        m.frame->pts = k;
        if (!drain(m, m.video, vs, m.frame))
            return false;
        if (m.audio) {
            // 44100 / 25 = 1764 samples, so each video frame gets exactly one frame's worth of
            // sound.
            const int samples = 44100 / 25;
            av_frame_unref(m.frame);
            m.frame->format = AV_SAMPLE_FMT_S16;
            m.frame->sample_rate = 44100;
            av_channel_layout_copy(&m.frame->ch_layout, &m.audio->ch_layout);
            m.frame->nb_samples = samples;
            if (av_frame_get_buffer(m.frame, 0) < 0)
                return false;
            auto *s = reinterpret_cast<int16_t *>(m.frame->data[0]);
            for (int i = 0; i < samples; ++i) {
                for (int c = 0; c < spec.audioChannels; ++c)
                    s[i * spec.audioChannels + c] = int16_t(1000 * (c + 1) * (c % 2 ? -1 : 1));
            }
            // Audio pts counts samples, so frame k = 2 starts at 3528.
            m.frame->pts = int64_t(k) * samples;
            if (!drain(m, m.audio, as, m.frame))
                return false;
        }
    }
    // Flushes video before audio. The || skips the audio flush if the video flush fails.
    if (!drain(m, m.video, vs, nullptr) || (m.audio && !drain(m, m.audio, as, nullptr)))
        return false;
    return av_write_trailer(m.format) >= 0;
}

bool writeImage(const QString &path, const char *codecName, int width, int height)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(codecName);
    if (!codec)
        return false;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = {1, 25};
    // PNG is encoded from RGBA. Any other codec name gets full-range YUV 4:4:4.
    ctx->pix_fmt = std::strcmp(codecName, "png") == 0 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_YUVJ444P;
    bool ok = avcodec_open2(ctx, codec, nullptr) >= 0;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = width;
    frame->height = height;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    if (ok) {
        // k = 10 gives luma 90 and alpha 180, the values the still tests expect.
        paint(frame, 10);
        frame->pts = 0;
        // The null frame flushes the encoder, and the first packet it returns is the whole image.
        ok = avcodec_send_frame(ctx, frame) >= 0 && avcodec_send_frame(ctx, nullptr) >= 0
             && avcodec_receive_packet(ctx, packet) >= 0;
    }
    if (ok) {
        QFile out(path);
        ok = out.open(QIODevice::WriteOnly)
             && out.write(reinterpret_cast<const char *>(packet->data), packet->size) == packet->size;
    }
    // Reached whether ok is true or false, so these objects are freed on every path after their
    // allocation.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return ok;
}
