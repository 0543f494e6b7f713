#include "DecoderReports.h"

#include "core/Diagnostics.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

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
    switch (decoder->codec_id) {
    case AV_CODEC_ID_MJPEG:
        // A JPEG picture whose scan cannot be read fails instead of coming out part grey or green.
        decoder->err_recognition |= AV_EF_EXPLODE;
        break;
    case AV_CODEC_ID_HEVC: {
        static std::once_flag listening;
        std::call_once(listening, [] { Diagnostics::listenToFfmpeg(&DecoderReports::heard); });
        if (!m_watched) {
            std::lock_guard lock(watchersMutex);
            watchers.insert(this);
            m_watched = true;
        }
        decoder->opaque = this;
        decoder->reordered_opaque = noPacket;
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

void DecoderReports::note(int64_t number)
{
    if (number < 0)
        return;
    std::lock_guard lock(m_mutex);
    m_reported.insert(number);
    if (m_reported.size() > kept)
        m_reported.erase(m_reported.begin());
}

// Errors only: warnings are about what the decoder could read and use all the same.
void DecoderReports::heard(void *context, int level)
{
    if ((level & 0xFF) > AV_LOG_ERROR || !context)
        return;
    if (*static_cast<const AVClass *const *>(context) != avcodec_get_class())
        return;
    const auto *decoder = static_cast<const AVCodecContext *>(context);
    std::lock_guard lock(watchersMutex);
    const auto watcher = watchers.find(static_cast<DecoderReports *>(decoder->opaque));
    if (watcher != watchers.end())
        (*watcher)->note(decoder->reordered_opaque);
}
