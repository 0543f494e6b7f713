/*
 * Reads each H.264 or HEVC packet's order count, splits the counts into runs wherever a keyframe
 * starts counting afresh, and sorts each run by its counts to hand the ascending file times to the
 * pictures in the order they are shown. add() must see the packets in file order before retime(),
 * which matches counts to times by position and does nothing unless their numbers match.
 */
#include "OrderCounts.h"

#include "bitstream/PacketParser.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>

OrderCounts::OrderCounts(const AVCodecParameters *par)
{
    // Only reordering H.264 or HEVC gets a parser; for anything else, retime() leaves its outputs
    // untouched.
    if ((par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC) && par->video_delay > 0)
        m_parser = std::make_unique<PacketParser>(par);
}

OrderCounts::~OrderCounts() = default;

void OrderCounts::add(const AVPacket *packet)
{
    const AVCodecParserContext *parsed = m_parser ? m_parser->parse(packet) : nullptr;
    if (!parsed)
        return;
    // The count starts again at a keyframe whose count is not past those before it (an IDR
    // picture); a keyframe of an open group keeps counting, its leading pictures shown before it.
    const int count = parsed->output_picture_number;
    // Counts 0,4,2,8,6 followed by a keyframe counting 0: 0 <= 8, so a run starts at packet 5.
    const bool restart = parsed->key_frame == 1 && !m_counts.empty() && count <= m_highest;
    if (restart)
        m_runStarts.push_back(m_counts.size());
    m_highest = restart || m_counts.empty() ? count : std::max(m_highest, count);
    m_counts.push_back(count);
}

void OrderCounts::retime(const std::vector<int64_t> &times,
                         std::vector<int64_t> &decodedAt,
                         std::vector<int64_t> &shownAt)
{
    if (!m_parser || !m_parser->isOpen() || m_counts.size() != times.size()
        || !std::is_sorted(times.begin(), times.end())
        || std::adjacent_find(times.begin(), times.end()) != times.end())
        return;
    std::vector<size_t> shown(times.size()); // shown[k]: the packet whose picture is shown k-th
    // This end mark closes the last run and is popped again, so a later call sees the runs
    // unchanged.
    m_runStarts.push_back(times.size());
    for (size_t run = 0; run + 1 < m_runStarts.size(); ++run) {
        const size_t from = m_runStarts[run], to = m_runStarts[run + 1];
        for (size_t i = from; i < to; ++i)
            shown[i] = i;
        // A stable sort keeps equal counts in file order.
        std::stable_sort(shown.begin() + ptrdiff_t(from),
                         shown.begin() + ptrdiff_t(to),
                         [&](size_t a, size_t b) { return m_counts[a] < m_counts[b]; });
    }
    m_runStarts.pop_back();
    bool reordered = false;
    for (size_t k = 0; k < shown.size(); ++k)
        reordered = reordered || shown[k] != k;
    if (!reordered)
        return;
    decodedAt = times;
    shownAt.assign(times.size(), 0);
    // With times 10,20,30 and counts 0,4,2, shown is [0,2,1], so shownAt becomes 10,30,20.
    for (size_t k = 0; k < shown.size(); ++k)
        shownAt[shown[k]] = times[k];
}
