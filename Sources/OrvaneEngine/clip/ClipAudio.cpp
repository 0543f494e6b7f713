/*
 * Decodes one audio stream of a file on a demuxer and decoder of its own, and feeds it to a sink
 * after libswresample converts it. Resources frees every libav object on any exit, including the
 * CommandError that fail throws. Output drops or pads samples at the start so that the sound lines
 * up with the first picture. read sets up the decoder and works out the lead. It then loops,
 * receiving frames and reading a packet only when no frame is ready. When a frame's format, rate
 * or channel count changes, it drains the old resampler before it builds a new one.
 */
#include "ClipAudio.h"

#include "core/CommandError.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Resources
{
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    SwrContext *resampler = nullptr;
    // The destructor frees each member whether it was set or is still null, so read may throw at
    // any point.
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();

    ~Resources()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
};

// Delivers samples to the sink after dropping the first `skip` sample frames.
class Output
{
public:
    // Keeps `sink` by reference, so the sink must outlive it; in read both live until it returns.
    Output(int64_t skip, const std::function<bool(const int16_t *, int64_t)> &sink)
        : m_skip(skip)
        , m_sink(sink)
    { }

    // `samples` is interleaved stereo, so skipping `dropped` frames skips 2 * dropped values. E.g.
    // with 100 left to skip, a 60-frame chunk is dropped whole and 40 remain to skip.
    bool put(const int16_t *samples, int64_t frames)
    {
        const int64_t dropped = std::min(m_skip, frames);
        m_skip -= dropped;
        if (frames - dropped <= 0)
            return true;
        return m_sink(samples + 2 * dropped, frames - dropped);
    }

    // Writes zeros in chunks of at most one second (48000 frames), through put so that skip
    // applies to them as well.
    bool silence(int64_t frames)
    {
        std::vector<int16_t> zeros(size_t(std::min<int64_t>(frames, ClipAudio::sampleRate)) * 2, 0);
        while (frames > 0) {
            const int64_t n = std::min<int64_t>(frames, int64_t(zeros.size() / 2));
            if (!put(zeros.data(), n))
                return false;
            frames -= n;
        }
        return true;
    }

private:
    int64_t m_skip;
    const std::function<bool(const int16_t *, int64_t)> &m_sink;
};

// Replaces any earlier resampler with one from the frame's format, rate and layout to 48 kHz S16
// stereo. An unspecified layout, or one that fails its check, becomes the default layout for its
// channel count (at least one).
bool makeResampler(Resources &r, const AVFrame *frame)
{
    swr_free(&r.resampler);
    AVChannelLayout in {};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame->ch_layout) == 0)
        av_channel_layout_default(&in, std::max(1, frame->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&in, &frame->ch_layout);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const int made = swr_alloc_set_opts2(&r.resampler,
                                         &stereo,
                                         AV_SAMPLE_FMT_S16,
                                         ClipAudio::sampleRate,
                                         &in,
                                         AVSampleFormat(frame->format),
                                         frame->sample_rate,
                                         0,
                                         nullptr);
    const int channels = in.nb_channels;
    av_channel_layout_uninit(&in);
    if (made < 0)
        return false;
    // Left takes the first channel, right the second (or the first again for mono); nothing is mixed.
    std::vector<double> matrix(size_t(2 * channels), 0.0);
    matrix[0] = 1.0;
    // One row per output channel, `channels` values wide. With 6 channels, matrix[0] maps channel
    // 0 to left and matrix[7] maps channel 1 to right; with mono, matrix[1] maps channel 0 to
    // right as well. The matrix is set before swr_init.
    matrix[size_t(channels) + (channels > 1 ? 1 : 0)] = 1.0;
    if (swr_set_matrix(r.resampler, matrix.data(), channels) < 0)
        return false;
    return swr_init(r.resampler) >= 0;
}

} // namespace

void ClipAudio::read(const QString &path,
                     int audioStream,
                     int pictureStream,
                     const std::function<bool(const int16_t *samples, int64_t sampleFrames)> &sink,
                     int64_t firstPicture)
{
    const QString name = QFileInfo(path).fileName();
    // The throw unwinds through Resources, which frees whatever was opened so far.
    auto fail = [&]() { throw CommandError(QStringLiteral("The sound of %1 could not be read.").arg(name)); };
    Resources r;
    if (avformat_open_input(&r.format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0
        || avformat_find_stream_info(r.format, nullptr) < 0 || audioStream < 0
        || unsigned(audioStream) >= r.format->nb_streams)
        fail();
    // Packets of the other streams are still checked for and dropped in the loop below.
    for (unsigned i = 0; i < r.format->nb_streams; ++i) {
        if (int(i) != audioStream)
            r.format->streams[i]->discard = AVDISCARD_ALL;
    }
    AVStream *st = r.format->streams[audioStream];
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    r.decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!r.decoder || avcodec_parameters_to_context(r.decoder, st->codecpar) < 0)
        fail();
    r.decoder->pkt_timebase = st->time_base;
    if (avcodec_open2(r.decoder, codec, nullptr) < 0)
        fail();

    // Line the sound up with the first picture.
    int64_t lead = 0;
    if (pictureStream >= 0 && unsigned(pictureStream) < r.format->nb_streams) {
        const AVStream *picture = r.format->streams[pictureStream];
        const int64_t first = firstPicture != AV_NOPTS_VALUE ? firstPicture : picture->start_time;
        if (st->start_time != AV_NOPTS_VALUE && first != AV_NOPTS_VALUE) {
            // Both starts are in 48 kHz samples. E.g. sound starting at 0.5 s and a first picture
            // at 0.2 s give 24000 - 9600 = 14400, so 14400 frames of silence come first. Reversed,
            // -14400 makes Output drop the first 14400 frames.
            const int64_t soundStart = av_rescale_q(st->start_time, st->time_base, {1, sampleRate});
            const int64_t pictureStart = av_rescale_q(first, picture->time_base, {1, sampleRate});
            lead = soundStart - pictureStart;
        }
    }
    Output out(lead < 0 ? -lead : 0, sink);
    // A sink that stops during the silence ends the read.
    if (lead > 0 && !out.silence(lead))
        return;

    std::vector<int16_t> buffer;
    int format = -1, rate = 0, channels = 0;
    // Converts one frame, or drains what the resampler holds when given null. swr_get_out_samples
    // bounds the output, and the buffer holds two samples per frame. It returns the sink's answer,
    // and having nothing to write counts as going on.
    auto convert = [&](const AVFrame *frame) {
        const int inSamples = frame ? frame->nb_samples : 0;
        const int room = swr_get_out_samples(r.resampler, inSamples);
        if (room <= 0)
            return true;
        buffer.resize(size_t(room) * 2);
        uint8_t *outPlanes[1] = {reinterpret_cast<uint8_t *>(buffer.data())};
        const int got = swr_convert(r.resampler,
                                    outPlanes,
                                    room,
                                    frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr,
                                    inSamples);
        if (got < 0)
            fail();
        return out.put(buffer.data(), got);
    };

    bool ended = false;
    for (;;) {
        const int received = avcodec_receive_frame(r.decoder, r.frame);
        if (received == 0) {
            // Only the channel count is compared, so a new layout with the same count keeps the
            // resampler.
            if (!r.resampler || r.frame->format != format || r.frame->sample_rate != rate
                || r.frame->ch_layout.nb_channels != channels) {
                if (r.resampler && !convert(nullptr))
                    return;
                if (!makeResampler(r, r.frame))
                    fail();
                format = r.frame->format;
                rate = r.frame->sample_rate;
                channels = r.frame->ch_layout.nb_channels;
            }
            const bool more = convert(r.frame);
            av_frame_unref(r.frame);
            if (!more)
                return;
            continue;
        }
        // EOF ends the loop, and so does any result after the end was sent. Before the end, an
        // error other than EAGAIN leads to reading another packet.
        if (received == AVERROR_EOF || (received != AVERROR(EAGAIN) && ended))
            break;
        if (ended)
            break;
        // At the end of the file a null packet makes the decoder drain; the frames it held come
        // out on the next receives.
        if (av_read_frame(r.format, r.packet) < 0) {
            ended = true;
            avcodec_send_packet(r.decoder, nullptr);
            continue;
        }
        if (r.packet->stream_index == audioStream)
            avcodec_send_packet(r.decoder, r.packet);
        // Every packet is unreferenced, sent or not, so r.packet is empty for the next read.
        av_packet_unref(r.packet);
    }
    // The resampler's delayed tail goes out last; the sink's answer no longer matters.
    if (r.resampler)
        convert(nullptr);
}
