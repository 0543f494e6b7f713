#include "DecoderReports.h"

#include "core/Diagnostics.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstring>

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
    decoder->reordered_opaque = noPacket;
    switch (decoder->codec_id) {
    case AV_CODEC_ID_MJPEG:
        // A JPEG picture whose scan cannot be read fails instead of coming out part grey or green.
        decoder->err_recognition |= AV_EF_EXPLODE;
        break;
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_MPEG4: {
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

int DecoderReports::send(AVCodecContext *decoder, const AVPacket *packet)
{
    if (decoder->opaque != this)
        return avcodec_send_packet(decoder, packet);
    const int64_t previous = decoder->reordered_opaque;
    decoder->reordered_opaque = m_next;
    const int sent = avcodec_send_packet(decoder, packet);
    // Not taken: the packet sent before it still waits to be decoded, and keeps its own number.
    if (sent == AVERROR(EAGAIN))
        decoder->reordered_opaque = previous;
    else
        ++m_next;
    return sent;
}

bool DecoderReports::reported(const AVFrame *frame) const
{
    if (!m_watched || frame->reordered_opaque < 0)
        return false;
    std::lock_guard lock(m_mutex);
    return m_reported.count(frame->reordered_opaque) > 0;
}

int64_t DecoderReports::number(const AVFrame *frame)
{
    return frame->reordered_opaque;
}

void DecoderReports::note(int64_t number)
{
    if (number < 0)
        return;
    std::lock_guard lock(m_mutex);
    m_reported.insert(number);
    if (m_reported.size() > kept)
        m_reported.erase(m_reported.begin());
}

namespace {

bool startsWith(const char *format, const char *start)
{
    return std::strncmp(format, start, std::strlen(start)) == 0;
}

// Whether a decoder's message says that the picture it decodes is damaged. HEVC: its errors (warnings
// are about what it could read and use all the same). H.264 and MPEG-4 Part 2: the concealment of what
// could not be decoded in the picture (told at information level when the picture is finished; damage
// that reads on as other macroblocks shows only there), which is what marks the picture as damaged;
// and for H.264 a macroblock it could not decode (also where nothing is concealed, as in fields).
bool meansDamage(AVCodecID codec, int level, const char *format)
{
    if (codec == AV_CODEC_ID_HEVC)
        return level <= AV_LOG_ERROR;
    if (!format || level > AV_LOG_INFO)
        return false;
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
        (*watcher)->note(decoder->reordered_opaque);
}
