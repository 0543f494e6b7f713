/*
 * Maps between picture numbers, frame numbers and stream times for one clip. Each call picks one
 * of two cases. In the even case everything is arithmetic on m_firstPts and the frame time. In the
 * uneven case m_times and m_startFrames are searched by binary search, so both must stay
 * ascending. cameOutAs builds on indexOfTime to number decoder output, and timeOf gives the time
 * to seek to for a picture.
 */
#include "PictureTimes.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>

PictureTimes::PictureTimes(AVRational timeBase,
                           AVRational frameTime,
                           int64_t firstPts,
                           std::vector<int64_t> times,
                           std::vector<int64_t> startFrames)
    : m_timeBase(timeBase)
    , m_frameTime(frameTime)
    , m_firstPts(firstPts)
    , m_times(std::move(times))
    , m_startFrames(std::move(startFrames))
{ }

int64_t PictureTimes::indexOfTime(int64_t pts) const
{
    if (!m_times.empty()) {
        const auto after = std::upper_bound(m_times.begin(), m_times.end(), pts);
        if (after == m_times.begin()) {
            // Before the first picture: that one within half a frame, else none.
            const int64_t halfFrame = av_rescale_q(1, m_frameTime, m_timeBase) / 2;
            return pts != AV_NOPTS_VALUE && m_times.front() - pts <= halfFrame ? 0 : -1;
        }
        const int64_t before = after - m_times.begin() - 1;
        // Takes the nearer neighbour; a tie keeps the earlier picture.
        if (after != m_times.end() && *after - pts < pts - m_times[size_t(before)])
            return before + 1;
        return before;
    }
    // Rounds to the nearest frame with halves away from zero: 5400 ticks past the first, at 3600
    // per frame, gives 2. AV_ROUND_PASS_MINMAX lets INT64_MIN and INT64_MAX through unscaled.
    return av_rescale_q_rnd(
        pts - m_firstPts, m_timeBase, m_frameTime, AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

int64_t PictureTimes::timeOf(int64_t index) const
{
    if (!m_times.empty()) {
        // An index out of range is clamped to the first or last picture.
        const size_t at = size_t(std::clamp<int64_t>(index, 0, int64_t(m_times.size()) - 1));
        // A picture that shares its time with the one before it is sought just before that time: the
        // decoder must start before both to tell them apart by their order.
        if (sharesTime(int64_t(at)))
            return m_times[at] - 1;
        return m_times[at];
    }
    // In an even clip any index, negative ones included, maps linearly from m_firstPts.
    return m_firstPts + av_rescale_q(index, m_frameTime, m_timeBase);
}

bool PictureTimes::sharesTime(int64_t index) const
{
    return index > 0 && index < int64_t(m_times.size())
           && m_times[size_t(index - 1)] == m_times[size_t(index)];
}

int64_t PictureTimes::cameOutAs(int64_t pts, int64_t previous) const
{
    if (pts == AV_NOPTS_VALUE)
        return previous + 1;
    int64_t index = indexOfTime(pts);
    // A time shared by several pictures maps to the first of them. With times {0, 0, 40}, pts 0
    // gives 0 after previous -1, then 1 after previous 0.
    if (!m_times.empty() && index > 0 && m_times[size_t(index - 1)] == m_times[size_t(index)])
        index = std::lower_bound(m_times.begin(), m_times.end(), m_times[size_t(index)]) - m_times.begin();
    return previous >= 0 ? std::max(index, previous + 1) : std::max<int64_t>(index, 0);
}

int64_t PictureTimes::pictureAt(int64_t frame) const
{
    if (m_startFrames.empty())
        return frame;
    // Gives -1 for a frame before the first start frame.
    return std::upper_bound(m_startFrames.begin(), m_startFrames.end(), frame) - m_startFrames.begin() - 1;
}

int64_t PictureTimes::frameOf(int64_t picture, int64_t frames) const
{
    const int64_t pictures = m_startFrames.empty() ? frames : int64_t(m_startFrames.size());
    if (picture < 0 || picture >= pictures)
        return -1;
    return m_startFrames.empty() ? picture : m_startFrames[size_t(picture)];
}
