#include "ClipStart.h"

#include "bitstream/PacketParser.h"
#include "bitstream/RecoveryPoint.h"
#include "core/CpuBudget.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <iterator>

namespace {

// Pictures taken after the first keyframe: its leading pictures follow it closely in decoding order
// (within the decoder's reordering depth), so this many holds them all with room to spare.
constexpr int afterKeyWindow = 48;
// Pictures taken in all: a stream whose first keyframe lies further in is left as it is.
constexpr size_t headLimit = 1200;
// Pictures taken after a first keyframe that is a recovery point, for each frame the recovery point
// lies on from it: frame_num counts only pictures that others may refer to, and up to three that none
// refers to may follow each.
constexpr int picturesPerRecoveryFrame = 4;

} // namespace

ClipStart::ClipStart(const AVCodecParameters *par)
    : m_par(par)
    , m_keyTime(AV_NOPTS_VALUE)
    , m_first(AV_NOPTS_VALUE)
    , m_keyMovedFrom(AV_NOPTS_VALUE)
{ }

ClipStart::~ClipStart()
{
    for (AVPacket *packet : m_head)
        av_packet_free(&packet);
}

// The picture type the codec's parser reads from the packet (no decoding). The parser is made on the
// keyframe's packet, which carries the headers the pictures after it need.
bool ClipStart::isBPicture(const AVPacket *packet)
{
    if (!m_parser)
        m_parser = std::make_unique<PacketParser>(m_par);
    const AVCodecParserContext *parsed = m_parser->parse(packet);
    return parsed && parsed->pict_type == AV_PICTURE_TYPE_B;
}

void ClipStart::add(const AVPacket *packet)
{
    if (m_full)
        return;
    const bool discarded = packet->flags & AV_PKT_FLAG_DISCARD;
    const bool untimed = !discarded && packet->pts == AV_NOPTS_VALUE;
    AVPacket *copy = av_packet_clone(packet);
    if (!copy) {
        m_unknown = true;
        m_full = true;
        return;
    }
    m_head.push_back(copy);
    if (untimed)
        ++m_untimed;
    const AVCodecDescriptor *desc = avcodec_descriptor_get(m_par->codec_id);
    const bool standsAlone = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
    if (discarded) {
        // Dropped by an edit list: decoded, never shown, never a candidate.
    } else if (!m_keySeen) {
        if (packet->flags & AV_PKT_FLAG_KEY) {
            m_keySeen = true;
            m_keyTime = packet->pts;
            if (!standsAlone)
                isBPicture(packet);
            m_recovery = RecoveryPoint(m_par).framesTo(packet);
        }
    } else if (++m_afterKey == 1 && !standsAlone) {
        m_leadsWithB = isBPicture(packet);
    }
    const int window = afterKeyWindow + (m_recovery ? *m_recovery * picturesPerRecoveryFrame : 0);
    if ((m_keySeen && (standsAlone || m_afterKey >= window)) || m_head.size() >= headLimit)
        m_full = true;
}

int64_t ClipStart::firstShown()
{
    if (m_found)
        return m_first;
    m_found = true;
    // A first keyframe without a time of its own is shown where the decoder puts it, as the ffmpeg
    // tool shows it, when pictures after it carry times (a PS stream copy leaves its reference
    // pictures untimed); nothing can be told of a stream with no timed picture.
    const bool keyUntimed = m_keyTime == AV_NOPTS_VALUE;
    const bool anyTimed = std::any_of(m_head.begin(), m_head.end(), [](const AVPacket *packet) {
        return !(packet->flags & AV_PKT_FLAG_DISCARD) && packet->pts != AV_NOPTS_VALUE;
    });
    if (m_unknown || !m_keySeen || !anyTimed)
        return m_first;
    // Pictures that may never come out: any before the keyframe, and any after it shown before it
    // (or not timed at all: a stream copy may leave such pictures without times).
    bool keySeen = false;
    bool unsure = false;
    for (const AVPacket *packet : m_head) {
        if (packet->flags & AV_PKT_FLAG_DISCARD)
            continue;
        if (!keySeen && (packet->flags & AV_PKT_FLAG_KEY)) {
            keySeen = true;
            continue;
        }
        unsure = unsure || !keySeen || packet->pts == AV_NOPTS_VALUE || packet->pts < m_keyTime;
    }
    unsure = unsure || keyUntimed;
    if (!unsure && !m_leadsWithB && !m_recovery)
        return m_first;
    const Decoded decoded = decodeHead();
    if (unsure) {
        m_untimedLeft = decoded.untimedShown ? 0 : m_untimed;
        m_first = decoded.first == AV_NOPTS_VALUE || keyUntimed ? decoded.first
                                                                : std::min(decoded.first, m_keyTime);
    }
    // A recovery point: the pictures before it are never given out whole, and are no frames. What the
    // head does not reach leaves the start at the keyframe, where the missing pictures are damage.
    if (m_recovery && decoded.first != AV_NOPTS_VALUE && decoded.first > m_keyTime)
        m_first = decoded.first;
    if (!keyUntimed && decoded.first == m_keyTime)
        moveKeyPastLeading(decoded.shown);
    return m_first;
}

// The keyframe's leading pictures are those decoded right after it that never come out. Where their
// times lie after the keyframe's and before the first picture that comes out after it, with room for
// the keyframe one step before that picture, the keyframe is shown there. Pictures that never come out
// where the clip's own pictures would be shown (no such room) are left for damage.
void ClipStart::moveKeyPastLeading(const std::set<int64_t> &shown)
{
    int64_t latestLeading = AV_NOPTS_VALUE;
    bool keySeen = false;
    for (const AVPacket *packet : m_head) {
        if (packet->flags & AV_PKT_FLAG_DISCARD)
            continue;
        if (!keySeen) {
            keySeen = packet->flags & AV_PKT_FLAG_KEY;
            continue;
        }
        if (packet->pts == AV_NOPTS_VALUE || shown.count(packet->pts))
            break;
        latestLeading = std::max(latestLeading, packet->pts);
    }
    if (latestLeading == AV_NOPTS_VALUE || latestLeading < m_keyTime)
        return;
    const auto next = shown.upper_bound(m_keyTime);
    if (next == shown.end() || std::next(next) == shown.end())
        return;
    const int64_t moved = *next - (*std::next(next) - *next);
    if (moved <= latestLeading)
        return;
    m_keyMovedFrom = m_keyTime;
    m_first = moved;
}

int64_t ClipStart::countBefore(int64_t time) const
{
    const int64_t before = std::count_if(m_head.begin(), m_head.end(), [time](const AVPacket *packet) {
        return !(packet->flags & AV_PKT_FLAG_DISCARD) && packet->pts != AV_NOPTS_VALUE && packet->pts < time;
    });
    return m_keyMovedFrom != AV_NOPTS_VALUE && m_keyMovedFrom < time ? before - 1 : before;
}

// The pictures the decoder gives out from the head: the first one, or all of them when the head holds
// pictures without times (to tell whether any of those comes out) or may begin with leading pictures
// shown after the keyframe (to tell which never come out).
ClipStart::Decoded ClipStart::decodeHead() const
{
    const AVCodec *codec = avcodec_find_decoder(m_par->codec_id);
    AVCodecContext *decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *frame = av_frame_alloc();
    Decoded decoded;
    bool any = false;
    if (decoder && frame && avcodec_parameters_to_context(decoder, m_par) >= 0) {
        decoder->thread_count = CpuBudget::decoderThreads();
        decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    if (decoder && frame && avcodec_open2(decoder, codec, nullptr) >= 0) {
        auto receive = [&] {
            bool got = false;
            while (avcodec_receive_frame(decoder, frame) == 0) {
                got = true;
                if (frame->pts == AV_NOPTS_VALUE)
                    decoded.untimedShown = true;
                else
                    decoded.shown.insert(frame->pts);
                if (!any) {
                    any = true;
                    decoded.first = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                        ? frame->best_effort_timestamp
                                        : frame->pts;
                }
                av_frame_unref(frame);
            }
            return got;
        };
        const bool wholeHead = m_untimed > 0 || m_leadsWithB;
        for (size_t i = 0; i < m_head.size() && (wholeHead || !any);) {
            const int sent = avcodec_send_packet(decoder, m_head[i]);
            if (sent != AVERROR(EAGAIN))
                ++i; // taken, or refused for good (a picture that cannot be read)
            if (!receive() && sent == AVERROR(EAGAIN))
                break; // a decoder that neither takes nor gives: nothing more to learn
        }
        if (wholeHead || !any) {
            avcodec_send_packet(decoder, nullptr);
            receive();
        }
    }
    av_frame_free(&frame);
    avcodec_free_context(&decoder);
    return decoded;
}
