#include "MovOutput.h"

#include "AudioFeed.h"
#include "core/CommandError.h"
#include "core/CpuBudget.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

QString avText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}


} // namespace

void MovOutput::fail(const char *what, int error) const
{
    throw CommandError(QStringLiteral("Could not write %1: %2 (%3).")
                           .arg(m_displayName, QLatin1String(what), avText(error)));
}

MovOutput::MovOutput(const OutputSpec &spec, const QString &displayName)
    : m_spec(spec)
    , m_displayName(displayName)
{
    const QByteArray path = spec.path.toUtf8();
    int error = avformat_alloc_output_context2(&m_format, nullptr, "mov", path.constData());
    if (error < 0 || !m_format)
        fail("the MOV writer is missing", error);

    const AVCodec *codec = avcodec_find_encoder_by_name("prores_ks");
    if (!codec)
        throw CommandError(
            QStringLiteral("Could not write %1: this engine has no ProRes encoder.").arg(displayName));
    m_encoder = avcodec_alloc_context3(codec);
    m_encoder->width = spec.width;
    m_encoder->height = spec.height;
    m_encoder->time_base = AVRational {spec.rateDen, spec.rateNum};
    m_encoder->framerate = AVRational {spec.rateNum, spec.rateDen};
    m_encoder->pix_fmt = spec.keyed ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV422P10LE;
    m_encoder->thread_count = CpuBudget::encoderThreads();
    m_encoder->color_range = AVCOL_RANGE_MPEG;
    m_encoder->colorspace = AVCOL_SPC_BT709;
    m_encoder->color_primaries = AVCOL_PRI_BT709;
    m_encoder->color_trc = AVCOL_TRC_BT709;
    if (spec.scan != 0) {
        m_encoder->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
        m_encoder->field_order = spec.scan == 2 ? AV_FIELD_BB : AV_FIELD_TT;
    }
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(m_encoder->priv_data, "profile", spec.keyed ? "4444" : "hq", 0);
    if (spec.keyed)
        av_opt_set_int(m_encoder->priv_data, "alpha_bits", 8, 0);
    error = avcodec_open2(m_encoder, codec, nullptr);
    if (error < 0)
        fail("the ProRes encoder would not start", error);

    m_video = avformat_new_stream(m_format, nullptr);
    avcodec_parameters_from_context(m_video->codecpar, m_encoder);
    m_video->time_base = m_encoder->time_base;
    m_video->avg_frame_rate = m_encoder->framerate;

    if (spec.audio) {
        m_sound = avformat_new_stream(m_format, nullptr);
        AVCodecParameters *par = m_sound->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_PCM_S16LE;
        par->sample_rate = AudioFeed::sampleRate;
        av_channel_layout_default(&par->ch_layout, AudioFeed::channels);
        par->bits_per_coded_sample = 16;
        par->block_align = AudioFeed::channels * 2;
        par->bit_rate = int64_t(AudioFeed::sampleRate) * AudioFeed::channels * 16;
        m_sound->time_base = AVRational {1, AudioFeed::sampleRate};
    }

    // The RGBA → YUV conversion of a 1080 picture is as costly as encoding it: let the scaler slice it.
    m_scaler = sws_alloc_context();
    av_opt_set_int(m_scaler, "srcw", spec.width, 0);
    av_opt_set_int(m_scaler, "srch", spec.height, 0);
    av_opt_set_int(m_scaler, "src_format", AV_PIX_FMT_RGBA, 0);
    av_opt_set_int(m_scaler, "dstw", spec.width, 0);
    av_opt_set_int(m_scaler, "dsth", spec.height, 0);
    av_opt_set_int(m_scaler, "dst_format", m_encoder->pix_fmt, 0);
    av_opt_set_int(m_scaler, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(m_scaler, "threads", CpuBudget::scalerThreads(), 0);
    if (sws_init_context(m_scaler, nullptr, nullptr) < 0)
        throw CommandError(
            QStringLiteral("Could not write %1: the colour converter would not start.").arg(displayName));
    const int *coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(m_scaler, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);

    m_frame = av_frame_alloc();
    m_frame->format = m_encoder->pix_fmt;
    m_frame->width = spec.width;
    m_frame->height = spec.height;
    if (av_frame_get_buffer(m_frame, 0) < 0)
        fail("out of memory", AVERROR(ENOMEM));
    m_source = av_frame_alloc();
    m_packet = av_packet_alloc();

    error = avio_open(&m_format->pb, path.constData(), AVIO_FLAG_WRITE);
    if (error < 0)
        fail("the file could not be created", error);
    error = avformat_write_header(m_format, nullptr);
    if (error < 0)
        fail("the MOV header could not be written", error);
    m_headerWritten = true;
}

MovOutput::~MovOutput()
{
    if (m_format && m_format->pb)
        avio_closep(&m_format->pb);
    avformat_free_context(m_format);
    avcodec_free_context(&m_encoder);
    sws_freeContext(m_scaler);
    av_frame_free(&m_frame);
    av_frame_free(&m_source);
    av_packet_free(&m_packet);
}

void MovOutput::drainPackets()
{
    for (;;) {
        int error = avcodec_receive_packet(m_encoder, m_packet);
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return;
        if (error < 0)
            fail("a picture could not be encoded", error);
        av_packet_rescale_ts(m_packet, m_encoder->time_base, m_video->time_base);
        m_packet->stream_index = m_video->index;
        error = av_interleaved_write_frame(m_format, m_packet);
        if (error < 0)
            fail("a picture could not be written", error);
    }
}

void MovOutput::writeSoundUntil(int64_t until)
{
    if (!m_sound)
        return;
    while (!m_soundEnded && (until < 0 || m_soundWritten < until)) {
        int64_t want = AudioFeed::sampleRate / 10;
        if (until >= 0)
            want = std::min(want, until - m_soundWritten);
        m_chunk.clear();
        const int64_t frames = m_spec.audio->take(want, m_chunk);
        if (frames == 0) {
            m_soundEnded = true;
            break;
        }
        const int bytes = int(frames * AudioFeed::channels * 2);
        AVPacket *packet = av_packet_alloc();
        if (av_new_packet(packet, bytes) < 0) {
            av_packet_free(&packet);
            fail("the sound could not be written", AVERROR(ENOMEM));
        }
        std::memcpy(packet->data, m_chunk.data(), size_t(bytes));
        packet->pts = packet->dts = m_soundWritten;
        packet->duration = frames;
        packet->stream_index = m_sound->index;
        packet->flags |= AV_PKT_FLAG_KEY;
        av_packet_rescale_ts(packet, AVRational {1, AudioFeed::sampleRate}, m_sound->time_base);
        m_soundWritten += frames;
        const int error = av_interleaved_write_frame(m_format, packet);
        av_packet_free(&packet);
        if (error < 0)
            fail("the sound could not be written", error);
    }
}

void MovOutput::writeFrame(int64_t index, const Picture &picture)
{
    int error = av_frame_make_writable(m_frame);
    if (error < 0)
        fail("out of memory", error);
    // The scaler's threaded path takes frames; wrap the picture without copying it.
    av_frame_unref(m_source);
    m_source->format = AV_PIX_FMT_RGBA;
    m_source->width = picture.width;
    m_source->height = picture.height;
    m_source->data[0] = const_cast<uint8_t *>(picture.data());
    m_source->linesize[0] = int(picture.stride());
    m_source->buf[0] = av_buffer_create(
        m_source->data[0],
        int(picture.bytes.size()),
        [](void *, uint8_t *) {},
        nullptr,
        AV_BUFFER_FLAG_READONLY);
    if (!m_source->buf[0])
        fail("out of memory", AVERROR(ENOMEM));
    error = sws_scale_frame(m_scaler, m_frame, m_source);
    av_frame_unref(m_source);
    if (error < 0)
        fail("a picture could not be converted", error);
    m_frame->pts = index;
    m_frame->interlaced_frame = m_spec.scan != 0;
    m_frame->top_field_first = m_spec.scan == 1;
    error = avcodec_send_frame(m_encoder, m_frame);
    if (error < 0)
        fail("a picture could not be encoded", error);
    drainPackets();
    // Keep the sound level with the pictures so the muxer never holds more than a frame of either.
    writeSoundUntil((index + 1) * AudioFeed::sampleRate * m_spec.rateDen / m_spec.rateNum);
}

void MovOutput::finish()
{
    int error = avcodec_send_frame(m_encoder, nullptr);
    if (error < 0)
        fail("the pictures could not be finished", error);
    drainPackets();
    writeSoundUntil(-1);
    error = av_write_trailer(m_format);
    if (error < 0)
        fail("the file could not be finished", error);
    error = avio_closep(&m_format->pb);
    if (error < 0)
        fail("the file could not be closed", error);
}
