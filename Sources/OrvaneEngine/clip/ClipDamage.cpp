/*
 * Tracks a clip's decoding: the times of picture packets sent and awaited, pictures lost for good,
 * pictures passed over after a seek, and the container's losses. sent records a packet and, when
 * references are followed, tells InheritedDamage its role from PictureRole. cameOut settles every
 * awaited time up to the picture's own, missing sorts each failure into lost or passed over, and
 * ended settles what is still awaited. passedOverDamage turns the damage InheritedDamage traced,
 * and the losses passed over, into errors.
 */
#include "ClipDamage.h"

#include "bitstream/PictureRole.h"
#include "clip/PictureTimes.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <iterator>

ClipDamage::ClipDamage(const PictureTimes &times, int64_t frames)
    : m_times(times)
    , m_frames(frames)
{ }

ClipDamage::~ClipDamage() = default;

void ClipDamage::followReferences(const AVCodecParameters *par)
{
    m_role = std::make_unique<PictureRole>(par);
}

void ClipDamage::sent(int64_t number, const AVPacket *packet, bool followed)
{
    // Only followed packets are awaited; while a seek's keyframe is pending, their times are
    // marked unsure as well.
    if (followed) {
        m_sentTimes.insert(packet->pts);
        if (m_keyPending)
            m_unsureTimes.insert(packet->pts);
    }
    // Every sent packet goes to InheritedDamage, followed or not, with -1 as its index when the
    // packet has no time.
    if (m_role)
        m_inherited.sent(number,
                         packet->pts,
                         packet->pts != AV_NOPTS_VALUE ? m_times.indexOfTime(packet->pts) : -1,
                         m_role->mayBeReferred(packet),
                         followed);
}

void ClipDamage::setLosses(std::vector<PictureLoss::Lost> losses)
{
    m_losses.clear();
    for (PictureLoss::Lost &lost : losses)
        m_losses.push_back({std::move(lost), false, {}});
}

// Marks every loss that covers the frame as met, not just the first; each range is [first, end).
bool ClipDamage::askLost(int64_t frame)
{
    bool lost = false;
    for (Loss &loss : m_losses) {
        for (const auto &[first, end] : loss.lost.frames) {
            if (frame >= first && frame < end)
                loss.met = lost = true;
        }
    }
    return lost;
}

void ClipDamage::givenOut(int64_t frame)
{
    // The frame shows the picture that starts on or before it.
    const int64_t shown = m_times.frameOf(m_times.pictureAt(frame), m_frames);
    for (Loss &loss : m_losses) {
        if (std::binary_search(loss.lost.dependent.begin(), loss.lost.dependent.end(), shown))
            loss.given.insert(frame);
    }
}

int64_t ClipDamage::earliestAwaited() const
{
    return m_sentTimes.empty() ? AV_NOPTS_VALUE : *m_sentTimes.begin();
}

bool ClipDamage::isDamaged(const AVFrame *frame) const
{
    return frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT) || m_reports.reported(frame);
}

void ClipDamage::cameOut(const AVFrame *frame, int64_t index, bool leading)
{
    const bool damaged = isDamaged(frame);
    // InheritedDamage hears of every picture that comes out, damaged or not, before missing marks
    // it.
    m_inherited.cameOut(DecoderReports::number(frame), frame->pts, frame->key_frame);
    if (damaged)
        missing(frame->pts, index, DecoderReports::number(frame));
    if (frame->key_frame)
        m_keyPending = false;
    if (frame->pts == AV_NOPTS_VALUE) {
        // A decoder that does not pass the times on: nothing can be matched.
        m_sentTimes.clear();
        m_unsureTimes.clear();
        return;
    }
    const int64_t pts = frame->pts;
    // Every awaited time up to and including this one is settled. E.g. with 10, 20 and 30 awaited
    // and 20 coming out, 10 is missing (unless leading), 10 and 20 are dropped, and 30 is kept.
    const auto past = m_sentTimes.upper_bound(pts);
    for (auto it = m_sentTimes.begin(); it != past; ++it) {
        if (*it != pts && !leading)
            missing(*it, m_times.indexOfTime(*it));
    }
    m_sentTimes.erase(m_sentTimes.begin(), past);
    m_unsureTimes.erase(m_unsureTimes.begin(), m_unsureTimes.upper_bound(pts));
}

void ClipDamage::missing(int64_t pts, int64_t index, int64_t number)
{
    // Indexes outside 0 to frames - 1 are ignored.
    if (index < 0 || index >= m_frames)
        return;
    // An unsure time goes to m_unsure and reaches InheritedDamage with false; any other time is
    // lost for good.
    if (pts != AV_NOPTS_VALUE && m_unsureTimes.count(pts)) {
        m_unsure.insert(index);
        m_inherited.damaged(number, pts, false);
    } else {
        m_lost.insert(index);
        m_inherited.damaged(number, pts);
    }
}

void ClipDamage::ended()
{
    // Times come in order, so once one is unsure, every later time is added as unsure too.
    for (const int64_t pts : m_sentTimes) {
        if (!m_unsureTimes.empty() && pts > *m_unsureTimes.begin())
            m_unsureTimes.insert(pts);
        missing(pts, m_times.indexOfTime(pts));
    }
    m_sentTimes.clear();
    m_unsureTimes.clear();
}

// Lost pictures and the container's losses stay; what was passed over is forgotten.
void ClipDamage::restart()
{
    m_inherited.restart();
    m_sentTimes.clear();
    m_keyPending = false;
    m_unsureTimes.clear();
    m_unsure.clear();
}

std::vector<FrameUndecodable> ClipDamage::passedOverDamage(const QString &fileName) const
{
    std::set<int64_t> damaged;
    std::set<int64_t> dependent;
    if (m_role) {
        const InheritedDamage::Found found = m_inherited.found();
        for (const int64_t source : found.sources) {
            // Maps each damaged source picture to its frame; a negative result is left out.
            const int64_t frame = m_times.frameOf(source, m_frames);
            if (frame >= 0)
                damaged.insert(frame);
        }
        dependent = found.frames;
    }
    // A loss the reader met is refused as its frames; one it passed over damages what it was given.
    for (const Loss &loss : m_losses) {
        // A met loss was already refused to the reader, and one that gave out no frame after it
        // damaged nothing shown.
        if (loss.met || loss.given.empty())
            continue;
        for (const auto &[first, end] : loss.lost.frames) {
            for (int64_t frame = first; frame < end; ++frame)
                damaged.insert(frame);
        }
        dependent.insert(loss.given.begin(), loss.given.end());
    }
    std::vector<FrameUndecodable> errors;
    auto add = [&](int64_t frame, bool isDependent) {
        errors.emplace_back(
            frame,
            QStringLiteral("Frame %1 of %2 could not be decoded.").arg(frame + 1).arg(fileName),
            isDependent);
    };
    for (const int64_t frame : damaged)
        add(frame, false);
    // A frame already listed as damaged is not listed again as dependent; both sets keep frame
    // order.
    for (const int64_t frame : dependent) {
        if (!damaged.count(frame))
            add(frame, true);
    }
    return errors;
}
