#include "ClipDamage.h"

#include "bitstream/PictureRole.h"
#include "clip/PictureTimes.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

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
    if (followed) {
        m_sentTimes.insert(packet->pts);
        if (m_keyPending)
            m_unsureTimes.insert(packet->pts);
    }
    if (m_role)
        m_inherited.sent(number,
                         packet->pts,
                         packet->pts != AV_NOPTS_VALUE ? m_times.indexOfTime(packet->pts) : -1,
                         m_role->mayBeReferred(packet),
                         followed);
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
    if (index < 0 || index >= m_frames)
        return;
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
    for (const int64_t pts : m_sentTimes) {
        if (!m_unsureTimes.empty() && pts > *m_unsureTimes.begin())
            m_unsureTimes.insert(pts);
        missing(pts, m_times.indexOfTime(pts));
    }
    m_sentTimes.clear();
    m_unsureTimes.clear();
}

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
    const InheritedDamage::Found found = m_inherited.found();
    std::set<int64_t> damaged;
    for (const int64_t source : found.sources) {
        const int64_t frame = m_times.frameOf(source, m_frames);
        if (frame >= 0)
            damaged.insert(frame);
    }
    std::vector<FrameUndecodable> errors;
    auto add = [&](int64_t frame, bool dependent) {
        errors.emplace_back(
            frame,
            QStringLiteral("Frame %1 of %2 could not be decoded.").arg(frame + 1).arg(fileName),
            dependent);
    };
    for (const int64_t frame : damaged)
        add(frame, false);
    for (const int64_t frame : found.frames) {
        if (!damaged.count(frame))
            add(frame, true);
    }
    return errors;
}
