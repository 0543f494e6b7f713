#include "DecoderReports.h"

#include "core/Diagnostics.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstring>

// Where a packet's number travels to its picture: in the packet's own opaque value where the libraries
// copy it to the picture, else in the decoder's reordered_opaque, which libavcodec 61 removed.
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
#define ORVANE_NUMBER_IN_PACKET 1
#else
#define ORVANE_NUMBER_IN_PACKET 0
#endif
// Whether a decoder's context holds the number of the packet it decodes, for the reports it writes.
#if LIBAVCODEC_VERSION_MAJOR < 61
#define ORVANE_NUMBER_IN_CONTEXT 1
#else
#define ORVANE_NUMBER_IN_CONTEXT 0
#endif

namespace {

// Every object that watches a decoder's reports, so that a report is handed only to a live one.
std::mutex watchersMutex;
std::set<DecoderReports *> watchers;

} // namespace

DecoderReports::~DecoderReports()
{
    if (m_watched) {
        std::lock_guard lock(watchersMutex);
        watchers.erase(this);
    }
}

void DecoderReports::setUp(AVCodecContext *decoder)
{
    decoder->opaque = this;
#if ORVANE_NUMBER_IN_PACKET
    decoder->flags |= AV_CODEC_FLAG_COPY_OPAQUE;
#endif
#if ORVANE_NUMBER_IN_CONTEXT
    decoder->reordered_opaque = noPacket;
#else
    decoder->get_buffer2 = &DecoderReports::takeBuffer;
#endif
    switch (decoder->codec_id) {
    case AV_CODEC_ID_MJPEG:
        // A JPEG picture whose scan cannot be read fails instead of coming out part grey or green.
        decoder->err_recognition |= AV_EF_EXPLODE;
        [[fallthrough]];
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_DVVIDEO: {
        static std::once_flag listening;
        std::call_once(listening, [] { Diagnostics::listenToFfmpeg(&DecoderReports::heard); });
        if (!m_watched) {
            std::lock_guard lock(watchersMutex);
            watchers.insert(this);
            m_watched = true;
        }
        break;
    }
    default: break;
    }
}

int DecoderReports::send(AVCodecContext *decoder, AVPacket *packet)
{
    if (decoder->opaque != this)
        return avcodec_send_packet(decoder, packet);
#if ORVANE_NUMBER_IN_PACKET
    // Kept one above the number, so that a picture made of no packet (no opaque value) has none.
    packet->opaque = reinterpret_cast<void *>(intptr_t(m_next + 1));
#endif
#if ORVANE_NUMBER_IN_CONTEXT
    const int64_t previous = decoder->reordered_opaque;
    decoder->reordered_opaque = m_next;
#endif
    const int sent = avcodec_send_packet(decoder, packet);
    // Not taken: the packet sent before it still waits to be decoded, and keeps its own number.
    if (sent != AVERROR(EAGAIN))
        ++m_next;
#if ORVANE_NUMBER_IN_CONTEXT
    else
        decoder->reordered_opaque = previous;
#endif
    return sent;
}

bool DecoderReports::reported(const AVFrame *frame) const
{
    const int64_t packet = number(frame);
    if (!m_watched || packet < 0)
        return false;
    std::lock_guard lock(m_mutex);
    return m_reported.count(packet) > 0;
}

int64_t DecoderReports::number(const AVFrame *frame)
{
#if ORVANE_NUMBER_IN_PACKET
    return int64_t(reinterpret_cast<intptr_t>(frame->opaque)) - 1;
#else
    return frame->reordered_opaque;
#endif
}

// A buffer for a picture, taken by the decoder's context as it starts to make the picture: where
// contexts hold no number, it tells which packet the context now decodes.
int DecoderReports::takeBuffer(AVCodecContext *context, AVFrame *frame, int flags)
{
    if (auto *reports = static_cast<DecoderReports *>(context->opaque)) {
        std::lock_guard lock(reports->m_mutex);
        reports->m_making[context] = number(frame);
    }
    return avcodec_default_get_buffer2(context, frame, flags);
}

void DecoderReports::noteFrom(const AVCodecContext *context)
{
    std::lock_guard lock(m_mutex);
#if ORVANE_NUMBER_IN_CONTEXT
    const int64_t packet = context->reordered_opaque;
#else
    const auto making = m_making.find(context);
    const int64_t packet = making != m_making.end() ? making->second : noPacket;
#endif
    if (packet < 0)
        return;
    m_reported.insert(packet);
    if (m_reported.size() > kept)
        m_reported.erase(m_reported.begin());
}

namespace {

bool startsWith(const char *format, const char *start)
{
    return std::strncmp(format, start, std::strlen(start)) == 0;
}

// Whether a decoder's message says that the picture it decodes is damaged. HEVC and VP9: their errors
// (warnings are about what they could read and use all the same). H.264 and MPEG-4 Part 2: the
// concealment of what could not be decoded in the picture (told at information level when the picture
// is finished; damage that reads on as other macroblocks shows only there), which is what marks the
// picture as damaged; and for H.264 a macroblock it could not decode (also where nothing is concealed,
// as in fields). JPEG: a picture whose data ends before its end marker, which the decoder finishes as
// if the marker were there (only a warning). DV: a block whose data runs past its end marker, or
// blocks it conceals (errors, though it gives the picture out).
bool meansDamage(AVCodecID codec, int level, const char *format)
{
    if (codec == AV_CODEC_ID_HEVC || codec == AV_CODEC_ID_VP9)
        return level <= AV_LOG_ERROR;
    if (!format || level > AV_LOG_INFO)
        return false;
    if (codec == AV_CODEC_ID_MJPEG)
        return startsWith(format, "EOI missing");
    if (codec == AV_CODEC_ID_DVVIDEO)
        return startsWith(format, "AC EOB marker is absent")
               || startsWith(format, "Concealing bitstream errors");
    if (startsWith(format, "concealing %d DC"))
        return true;
    return codec == AV_CODEC_ID_H264 && startsWith(format, "error while decoding MB");
}

} // namespace

void DecoderReports::heard(void *context, int level, const char *format)
{
    if ((level & 0xFF) > AV_LOG_INFO || !context)
        return;
    if (*static_cast<const AVClass *const *>(context) != avcodec_get_class())
        return;
    const auto *decoder = static_cast<const AVCodecContext *>(context);
    if (!meansDamage(decoder->codec_id, level & 0xFF, format))
        return;
    std::lock_guard lock(watchersMutex);
    const auto watcher = watchers.find(static_cast<DecoderReports *>(decoder->opaque));
    if (watcher != watchers.end())
        (*watcher)->noteFrom(decoder);
}
