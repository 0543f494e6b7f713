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
#include <cerrno>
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
    // A full disk is met by whichever write comes next (the writer reports a failed write with the
    // muxer's next call, pictures and sound in turn): it is named, not the step that met it.
    if (error == AVERROR(ENOSPC) || error == AVERROR(EDQUOT))
        throw CommandError(QStringLiteral("Could not write %1: the destination is full (%2).")
                               .arg(m_spec.name, avText(error)));
    throw CommandError(
        QStringLiteral("Could not write %1: %2 (%3).").arg(m_spec.name, QLatin1String(what), avText(error)));
}

MovOutput::MovOutput(const OutputSpec &spec)
    : m_spec(spec)
{
    int error = avformat_alloc_output_context2(&m_format, nullptr, "mov", nullptr);
    if (error < 0 || !m_format)
        fail("the MOV writer is missing", error);

    const AVCodec *codec = avcodec_find_encoder_by_name("prores_ks");
    if (!codec)
        throw CommandError(
            QStringLiteral("Could not write %1: this engine has no ProRes encoder.").arg(spec.name));
    m_codec = codec;
    // The matrix the pictures are converted with, and tagged with (SD: the 601 matrix).
    m_matrix = FrameConverter::defaultMatrix(spec.height);
    // This encoder gives the stream its parameters; the pictures are encoded by the workers' own.
    m_encoder = openEncoder(1);

    m_video = avformat_new_stream(m_format, nullptr);
    avcodec_parameters_from_context(m_video->codecpar, m_encoder);
    m_video->time_base = m_encoder->time_base;
    m_video->avg_frame_rate = m_encoder->framerate;
    m_video->sample_aspect_ratio = m_encoder->sample_aspect_ratio;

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

    error = m_io.open(spec.fd);
    if (error < 0)
        fail("the file could not be created", error);
    m_format->pb = m_io.context();
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    error = avformat_write_header(m_format, nullptr);
    if (error < 0)
        fail("the MOV header could not be written", error);
    m_headerWritten = true;
}

MovOutput::~MovOutput()
{
    // The muxer's context never frees the writer's (m_io does, after this).
    avformat_free_context(m_format);
    avcodec_free_context(&m_encoder);
    for (AVCodecContext *encoder : m_freeEncoders)
        avcodec_free_context(&encoder);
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

AVCodecContext *MovOutput::openEncoder(int threads)
{
    AVCodecContext *encoder = avcodec_alloc_context3(m_codec);
    if (!encoder)
        fail("out of memory", AVERROR(ENOMEM));
    encoder->width = m_spec.width;
    encoder->height = m_spec.height;
    // Square pixels are left unsaid, as they always were.
    if (!m_spec.pixelShape.isSquare())
        encoder->sample_aspect_ratio = AVRational {m_spec.pixelShape.num(), m_spec.pixelShape.den()};
    encoder->time_base = AVRational {m_spec.rateDen, m_spec.rateNum};
    encoder->framerate = AVRational {m_spec.rateNum, m_spec.rateDen};
    encoder->pix_fmt = m_spec.keyed ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV422P10LE;
    encoder->thread_count = threads;
    encoder->thread_type = FF_THREAD_SLICE;
    // Tags of the matrix the pictures are converted with (SD: the 601 matrix under the ProRes name
    // for it, the primaries of 625 or 525 lines; both use the HD transfer curve).
    const bool hd = m_matrix == SWS_CS_ITU709;
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    encoder->color_primaries = hd                     ? AVCOL_PRI_BT709
                               : m_spec.height >= 576 ? AVCOL_PRI_BT470BG
                                                      : AVCOL_PRI_SMPTE170M;
    encoder->color_trc = AVCOL_TRC_BT709;
    if (m_spec.scan != 0) {
        encoder->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
        encoder->field_order = m_spec.scan == 2 ? AV_FIELD_BB : AV_FIELD_TT;
    }
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(encoder->priv_data, "profile", m_spec.keyed ? "4444" : "hq", 0);
    if (m_spec.keyed)
        av_opt_set_int(encoder->priv_data, "alpha_bits", 8, 0);
    const int error = avcodec_open2(encoder, m_codec, nullptr);
    if (error < 0) {
        avcodec_free_context(&encoder);
        fail("the ProRes encoder would not start", error);
    }
    return encoder;
}

PreparedPicture MovOutput::encode(AVFrame &frame)
{
    AVCodecContext *encoder = nullptr;
    {
        std::lock_guard lock(m_freeMutex);
        if (!m_freeEncoders.empty()) {
            encoder = m_freeEncoders.back();
            m_freeEncoders.pop_back();
        }
    }
    if (!encoder)
        encoder = openEncoder(1);
    auto giveBack = [&] {
        std::lock_guard lock(m_freeMutex);
        m_freeEncoders.push_back(encoder);
    };
    frame.pts = 0; // the writer gives the packet its time
    // The encoder writes each picture's own tags into it, and readers go by those.
    frame.color_range = encoder->color_range;
    frame.colorspace = encoder->colorspace;
    frame.color_primaries = encoder->color_primaries;
    frame.color_trc = encoder->color_trc;
    frame.interlaced_frame = m_spec.scan != 0;
    frame.top_field_first = m_spec.scan == 1;
    AVPacket *packet = av_packet_alloc();
    int error = packet ? avcodec_send_frame(encoder, &frame) : AVERROR(ENOMEM);
    if (error >= 0)
        error = avcodec_receive_packet(encoder, packet);
    if (error < 0) {
        // An encoder left holding a picture is not given out again.
        av_packet_free(&packet);
        avcodec_free_context(&encoder);
        fail("a picture could not be encoded", error);
    }
    giveBack();
    // The encoder's packet keeps room for the largest picture it could make; packets waiting for their
    // turn keep only their own bytes.
    if (packet->buf && size_t(packet->buf->size) > 2 * size_t(packet->size) + (64 << 10)) {
        AVPacket *fitted = av_packet_alloc();
        if (fitted && av_new_packet(fitted, packet->size) == 0 && av_packet_copy_props(fitted, packet) == 0) {
            std::memcpy(fitted->data, packet->data, size_t(packet->size));
            av_packet_free(&packet);
            packet = fitted;
        } else {
            av_packet_free(&fitted);
        }
    }
    return PreparedPicture(packet, [](AVPacket *p) { av_packet_free(&p); });
}

std::shared_ptr<AVFrame> MovOutput::takeFrame()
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
    return std::shared_ptr<AVFrame>(frame, [this](AVFrame *f) {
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
            throw CommandError(
                QStringLiteral("Could not write %1: the colour converter would not start.").arg(m_spec.name));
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

PreparedPicture MovOutput::prepare(const Picture &picture)
{
    std::shared_ptr<AVFrame> frame = takeFrame();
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
    return encode(*frame);
}

PreparedPicture MovOutput::prepare(const AVFrame &decoded)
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
        std::shared_ptr<AVFrame> frame = takeFrame();
        convertInto(decoded, false, *frame);
        return encode(*frame);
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

void MovOutput::writePrepared(int64_t index, AVPacket &packet)
{
    packet.pts = packet.dts = index;
    packet.duration = 1;
    packet.stream_index = m_video->index;
    av_packet_rescale_ts(&packet, m_encoder->time_base, m_video->time_base);
    const int error = av_interleaved_write_frame(m_format, &packet);
    if (error < 0)
        fail("a picture could not be written", error);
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
    m_format->pb = nullptr;
    error = m_io.close();
    if (error < 0)
        fail("the file could not be closed", error);
}
