/*
 * Ties the demuxer's loss reports to picture packets, and later to frames of the clip. note keeps
 * the reported byte offsets sorted in m_pending. add takes each picture packet in file order, uses
 * up every pending place at or before the packet's offset, and opens a Stretch of stream times;
 * the stretch stays open, gathering non-key times, until a keyframe arrives. finish runs the open
 * stretch to the end and turns leftover places into an end stretch. lost runs after all packets
 * and matches gaps in the clip's frame numbers against the stretches.
 */
#include "PictureLoss.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>

void PictureLoss::note(const std::vector<int64_t> &places)
{
    for (const int64_t place : places) {
        // Negative places are dropped; upper_bound keeps m_pending ascending and keeps duplicates,
        // which a single erase later removes together.
        if (place >= 0)
            m_pending.insert(std::upper_bound(m_pending.begin(), m_pending.end(), place), place);
    }
}

void PictureLoss::add(const AVPacket *packet, const std::vector<int64_t> &places)
{
    note(places);
    // A packet without an offset or time still has its reports recorded by note, but it neither
    // ties nor closes a stretch and leaves m_sinceKey as it is.
    if (packet->pos < 0 || packet->pts == AV_NOPTS_VALUE)
        return;
    const bool key = packet->flags & AV_PKT_FLAG_KEY;
    // A loss whose place this packet lies at or past lies before it.
    if (!m_pending.empty() && m_pending.front() <= packet->pos) {
        m_pending.erase(m_pending.begin(), std::upper_bound(m_pending.begin(), m_pending.end(), packet->pos));
        // A second loss met while a stretch is open joins that stretch. A new one starts at the
        // earliest time since the last keyframe.
        if (!m_open)
            m_stretches.push_back({std::min(m_sinceKey, packet->pts), packet->pts, packet->pts, {}});
        m_open = true;
    }
    if (m_open) {
        Stretch &stretch = m_stretches.back();
        stretch.to = std::max(stretch.to, packet->pts);
        // The keyframe that closes the stretch is not listed among the pictures after it.
        if (!key)
            stretch.after.push_back(packet->pts);
    }
    if (key) {
        m_open = false;
        m_sinceKey = packet->pts;
    } else {
        m_sinceKey = std::min(m_sinceKey, packet->pts);
    }
}

void PictureLoss::finish(const std::vector<int64_t> &places)
{
    note(places);
    // Pictures read after a loss and no keyframe after them: the stretch runs to the end.
    if (m_open)
        m_stretches.back().to = INT64_MAX;
    // Places still pending had no packet after them. Their stretch starts at the earliest time
    // since the last keyframe, and with firstAfter at INT64_MIN it never marks a picture out of
    // place.
    if (!m_pending.empty()) {
        m_reachesEnd = true;
        m_stretches.push_back({m_sinceKey, INT64_MAX, INT64_MIN, {}});
    }
}

std::vector<PictureLoss::Lost> PictureLoss::lost(const std::vector<int64_t> &times,
                                                 const std::vector<int64_t> &startFrames) const
{
    std::vector<Lost> found(m_stretches.size());
    for (size_t at = 0; at + 1 < times.size() && at + 1 < startFrames.size(); ++at) {
        // Only a jump of more than one frame is a gap. For example, start frames 10 then 14 give
        // frames [11, 14), or [10, 14) when picture 10's time is the stretch's firstAfter.
        if (startFrames[at + 1] <= startFrames[at] + 1)
            continue;
        const int64_t before = times[at];
        // The first stretch whose range holds the time before the gap takes it; a gap outside
        // every stretch is left alone.
        const auto stretch = std::find_if(m_stretches.begin(), m_stretches.end(), [before](const Stretch &s) {
            return s.from <= before && before <= s.to;
        });
        if (stretch == m_stretches.end())
            continue;
        const bool outOfPlace = before == stretch->firstAfter;
        found[size_t(stretch - m_stretches.begin())].frames.emplace_back(
            startFrames[at] + (outOfPlace ? 0 : 1), startFrames[at + 1]);
    }
    std::vector<Lost> losses;
    for (size_t n = 0; n < found.size(); ++n) {
        Lost &loss = found[n];
        if (loss.frames.empty())
            continue;
        // Times that match no listed picture are skipped, and frames already counted as lost are
        // not repeated as dependent.
        for (const int64_t time : m_stretches[n].after) {
            const auto picture = std::lower_bound(times.begin(), times.end(), time);
            if (picture == times.end() || *picture != time)
                continue;
            const int64_t frame = startFrames[size_t(picture - times.begin())];
            const bool isLost
                = std::any_of(loss.frames.begin(), loss.frames.end(), [frame](const auto &range) {
                      return frame >= range.first && frame < range.second;
                  });
            if (!isLost)
                loss.dependent.push_back(frame);
        }
        std::sort(loss.dependent.begin(), loss.dependent.end());
        losses.push_back(std::move(loss));
    }
    return losses;
}
