#include "DemuxerReports.h"

#include "core/Diagnostics.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <map>
#include <utility>

namespace {

// The containers watched, so that a report is handed only to a live watcher.
std::mutex watchersMutex;
std::map<const AVFormatContext *, DemuxerReports *> watchers;

} // namespace

DemuxerReports::DemuxerReports(const AVFormatContext *format)
    : m_format(format)
{
    static std::once_flag listening;
    std::call_once(listening, [] { Diagnostics::listenToFfmpeg(&DemuxerReports::heard); });
    std::lock_guard lock(watchersMutex);
    watchers[format] = this;
}

DemuxerReports::~DemuxerReports()
{
    std::lock_guard lock(watchersMutex);
    watchers.erase(m_format);
}

std::vector<int64_t> DemuxerReports::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_places, {});
}

void DemuxerReports::heard(void *context, int level, const char *)
{
    if ((level & 0xFF) > AV_LOG_ERROR || !context)
        return;
    if (*static_cast<const AVClass *const *>(context) != avformat_get_class())
        return;
    const auto *format = static_cast<const AVFormatContext *>(context);
    std::lock_guard lock(watchersMutex);
    const auto watcher = watchers.find(format);
    if (watcher == watchers.end() || !format->pb)
        return;
    // Written by the demuxer while it reads, on the thread that reads: its place is where it stopped.
    const int64_t place = avio_tell(format->pb);
    std::lock_guard own(watcher->second->m_mutex);
    watcher->second->m_places.push_back(place);
}
