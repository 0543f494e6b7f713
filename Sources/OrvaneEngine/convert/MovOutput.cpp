#include "MovOutput.h"

#include "AudioFeed.h"
#include "core/CommandError.h"
#include "core/CpuBudget.h"
#include "media/FrameConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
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
    // Each picture's slices are shared between the threads. Frame threads would take pictures without
    // waiting into a queue of their own, holding every prepared picture the workers make (over a
    // gigabyte for a 1080 clip) for no gain in speed.
    m_encoder->thread_count = CpuBudget::encoderThreads();
    m_encoder->thread_type = FF_THREAD_SLICE;
    // The matrix the pictures are converted with, and its tags (SD: the 601 matrix under the ProRes
    // name for it, the primaries of 625 or 525 lines; both use the HD transfer curve).
    m_matrix = FrameConverter::defaultMatrix(spec.height);
    const bool hd = m_matrix == SWS_CS_ITU709;
    m_encoder->color_range = AVCOL_RANGE_MPEG;
    m_encoder->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    m_encoder->color_primaries = hd                   ? AVCOL_PRI_BT709
                                 : spec.height >= 576 ? AVCOL_PRI_BT470BG
                                                      : AVCOL_PRI_SMPTE170M;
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
    for (AVFrame *frame : m_freeFrames)
        av_frame_free(&frame);
    for (Scaler &scaler : m_freeScalers)
        sws_freeContext(scaler.context);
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

PreparedFrame MovOutput::takeFrame()
{
    AVFrame *frame = nullptr;
    {
        std::lock_guard lock(m_freeMutex);
        if (!m_freeFrames.empty()) {
            frame = m_freeFrames.back();
            m_freeFrames.pop_back();
        }
    }
    if (!frame) {
        frame = av_frame_alloc();
        if (!frame)
            fail("out of memory", AVERROR(ENOMEM));
        frame->format = m_encoder->pix_fmt;
        frame->width = m_spec.width;
        frame->height = m_spec.height;
        if (av_frame_get_buffer(frame, 0) < 0) {
            av_frame_free(&frame);
            fail("out of memory", AVERROR(ENOMEM));
        }
    }
    // The encoder may still hold the buffer of a frame sent earlier; writing then takes a new one.
    const int error = av_frame_make_writable(frame);
    if (error < 0) {
        av_frame_free(&frame);
        fail("out of memory", error);
    }
    return PreparedFrame(frame, [this](AVFrame *f) {
        std::lock_guard lock(m_freeMutex);
        m_freeFrames.push_back(f);
    });
}

void MovOutput::convertInto(const AVFrame &source, bool sourceIsRgb, AVFrame &target)
{
    Scaler scaler;
    {
        std::lock_guard lock(m_freeMutex);
        auto fits = std::find_if(m_freeScalers.begin(), m_freeScalers.end(), [&](const Scaler &s) {
            return s.format == source.format && s.width == source.width && s.height == source.height;
        });
        if (fits != m_freeScalers.end()) {
            scaler = *fits;
            m_freeScalers.erase(fits);
        }
    }
    if (!scaler.context) {
        scaler.context = sws_alloc_context();
        scaler.format = source.format;
        scaler.width = source.width;
        scaler.height = source.height;
        av_opt_set_int(scaler.context, "srcw", source.width, 0);
        av_opt_set_int(scaler.context, "srch", source.height, 0);
        av_opt_set_int(scaler.context, "src_format", source.format, 0);
        av_opt_set_int(scaler.context, "dstw", m_spec.width, 0);
        av_opt_set_int(scaler.context, "dsth", m_spec.height, 0);
        av_opt_set_int(scaler.context, "dst_format", m_encoder->pix_fmt, 0);
        av_opt_set_int(scaler.context, "sws_flags", SWS_BICUBIC, 0);
        av_opt_set_int(scaler.context, "threads", 1, 0);
        if (sws_init_context(scaler.context, nullptr, nullptr) < 0) {
            sws_freeContext(scaler.context);
            throw CommandError(QStringLiteral("Could not write %1: the colour converter would not start.")
                                   .arg(m_displayName));
        }
        // The output's matrix in the studio range; R, G, B, A comes in the full range. YUV comes here
        // only in that same matrix and range.
        const int *coefficients = sws_getCoefficients(m_matrix);
        sws_setColorspaceDetails(
            scaler.context, coefficients, sourceIsRgb ? 1 : 0, coefficients, 0, 0, 1 << 16, 1 << 16);
    }
    const int error = sws_scale_frame(scaler.context, &target, &source);
    {
        std::lock_guard lock(m_freeMutex);
        m_freeScalers.push_back(scaler);
    }
    if (error < 0)
        fail("a picture could not be converted", error);
}

PreparedFrame MovOutput::prepare(const Picture &picture)
{
    PreparedFrame frame = takeFrame();
    // The picture is wrapped without a copy.
    AVFrame *source = av_frame_alloc();
    if (!source)
        fail("out of memory", AVERROR(ENOMEM));
    source->format = AV_PIX_FMT_RGBA;
    source->width = picture.width;
    source->height = picture.height;
    source->data[0] = const_cast<uint8_t *>(picture.data());
    source->linesize[0] = int(picture.stride());
    source->buf[0] = av_buffer_create(
        source->data[0], picture.bytes.size(), [](void *, uint8_t *) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!source->buf[0]) {
        av_frame_free(&source);
        fail("out of memory", AVERROR(ENOMEM));
    }
    try {
        convertInto(*source, true, *frame);
    } catch (...) {
        av_frame_free(&source);
        throw;
    }
    av_frame_free(&source);
    return frame;
}

PreparedFrame MovOutput::prepare(const AVFrame &decoded)
{
    // One conversion straight into the encoder's YUV where the decoder's YUV is read with the
    // output's matrix (its tag, or the same default) in the studio range, as the output is tagged;
    // anything else (R, G, B pictures, YUV of another matrix or in the full range) goes through
    // R, G, B, A read by its own tags, as the other sources do.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(decoded.format));
    const bool sameMatrix = FrameConverter::matrixOf(decoded) == m_matrix;
    const bool studioYuv = desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))
                           && desc->nb_components >= 3 && decoded.color_range != AVCOL_RANGE_JPEG
                           && std::strncmp(desc->name, "yuvj", 4) != 0;
    if (sameMatrix && studioYuv) {
        PreparedFrame frame = takeFrame();
        convertInto(decoded, false, *frame);
        return frame;
    }
    thread_local FrameConverter converter(1);
    Picture picture;
    picture.width = decoded.width;
    picture.height = decoded.height;
    picture.bytes.resize(size_t(decoded.width) * size_t(decoded.height) * 4);
    if (!converter.convert(&decoded, picture.data(), picture.stride(), picture.width, picture.height))
        fail("a picture could not be converted", AVERROR(EINVAL));
    return prepare(picture);
}

void MovOutput::writeFrame(int64_t index, const Picture &picture)
{
    writePrepared(index, *prepare(picture));
}

void MovOutput::writePrepared(int64_t index, AVFrame &frame)
{
    frame.pts = index;
    // The encoder writes each picture's own tags into it, and readers go by those.
    frame.color_range = m_encoder->color_range;
    frame.colorspace = m_encoder->colorspace;
    frame.color_primaries = m_encoder->color_primaries;
    frame.color_trc = m_encoder->color_trc;
    frame.interlaced_frame = m_spec.scan != 0;
    frame.top_field_first = m_spec.scan == 1;
    int error = avcodec_send_frame(m_encoder, &frame);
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
