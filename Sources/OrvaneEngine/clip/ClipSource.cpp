#include "ClipSource.h"

#include "bitstream/RecoveryPoint.h"
#include "clip/ClipAudio.h"
#include "core/CommandError.h"
#include "core/CpuBudget.h"
#include "core/Diagnostics.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>

ClipSource::ClipSource(const QString &path, const QString &kind)
    : ClipSource(ClipProbe::open(path, kind))
{ }

ClipSource::ClipSource(ClipProbe::Opened &&opened)
    : m_info(std::move(opened.info))
    , m_fileName(m_info.name)
    , m_times(opened.format->streams[opened.stream]->time_base,
              AVRational {m_info.rateDen, m_info.rateNum},
              opened.firstPts,
              std::move(opened.timeline.times),
              std::move(opened.timeline.startFrames))
    , m_demuxer(opened.format, opened.held, opened.stream, m_info.path, opened.timeline, m_times)
    , m_damage(m_times, m_info.frames)
    , m_audioStream(opened.audioStream)
    , m_clipStart(opened.timeline.startTime)
    , m_heldFrames(opened.timeline.heldFrames)
    , m_turn(opened.turn)
    , m_turnsOnlyConverted(opened.turnsOnlyConverted)
{
    m_damage.setLosses(std::move(opened.timeline.losses));
    // What the decoder was sent before the demuxer moved says nothing of what follows.
    m_demuxer.onMoved([this] { resetDecoder(); });
}

ClipSource::~ClipSource()
{
    settleAhead();
    av_frame_free(&m_ahead);
    av_frame_free(&m_upright);
    av_frame_free(&m_frame);
    av_frame_free(&m_incoming);
    avcodec_free_context(&m_lone);
    avcodec_free_context(&m_decoder);
}

void ClipSource::fail(const QString &reason) const
{
    throw CommandError(QStringLiteral("%1 %2.").arg(m_fileName, reason));
}

void ClipSource::undecodable(int64_t index) const
{
    if (m_info.kind == QLatin1String("still"))
        throw FrameUndecodable(index, QStringLiteral("%1 could not be decoded.").arg(m_fileName));
    throw FrameUndecodable(
        index, QStringLiteral("Frame %1 of %2 could not be decoded.").arg(index + 1).arg(m_fileName));
}

void ClipSource::startDecoder()
{
    const AVStream *st = m_demuxer.stream();
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    m_decoder = avcodec_alloc_context3(codec);
    // A decoder that failed to start is not kept: the next frame asked for tries again (and fails
    // again) instead of using a half-made decoder.
    auto cannotDecode = [this] {
        avcodec_free_context(&m_decoder);
        fail(QStringLiteral("could not be decoded"));
    };
    if (!m_decoder || avcodec_parameters_to_context(m_decoder, st->codecpar) < 0)
        cannotDecode();
    m_decoder->pkt_timebase = st->time_base;
    m_damage.reports().setUp(m_decoder);
    // Several pictures are decoded at once, one per core, where the codec allows it (the fastest way
    // forward); codecs that only split a picture into slices share each picture between the cores.
    const AVCodecDescriptor *desc = avcodec_descriptor_get(codec->id);
    m_intraOnly = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
    m_decoder->thread_count = CpuBudget::decoderThreads();
    m_decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // Asked to share each picture: pictures that stand alone and split into slices (ProRes, DNxHD)
    // then decode one at a time on all the cores, with none held in the works.
    if (m_shareEachPicture && m_intraOnly && (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS))
        m_decoder->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(m_decoder, codec, nullptr) < 0)
        cannotDecode();
    m_frameThreads = (m_decoder->active_thread_type & FF_THREAD_FRAME) != 0;
    // A frame-threaded decoder holds one picture per thread in the works, so a frame a few ahead (a
    // conversion taking every other frame, playback catching up) is decoded through rather than sought.
    m_forwardReach = m_frameThreads ? m_decoder->thread_count + 1 : 1;
    m_demuxer.readIndex();
    if (m_intraOnly && m_frameThreads && m_decoder->thread_count > 1)
        startLoneDecoder(codec);
    if (!m_intraOnly)
        m_damage.followReferences(st->codecpar);
    if (st->codecpar->codec_id == AV_CODEC_ID_H264)
        m_recoveryPoint = std::make_unique<RecoveryPoint>(st->codecpar);
    m_frame = av_frame_alloc();
    m_incoming = av_frame_alloc();
    m_ahead = av_frame_alloc();
    m_upright = av_frame_alloc();
}

// A second decoder for pictures that stand alone, with slice threads only. Without it (a codec that
// cannot split a picture) jumps use the main decoder.
void ClipSource::startLoneDecoder(const AVCodec *codec)
{
    const AVStream *st = m_demuxer.stream();
    m_lone = avcodec_alloc_context3(codec);
    if (!m_lone || avcodec_parameters_to_context(m_lone, st->codecpar) < 0) {
        avcodec_free_context(&m_lone);
        return;
    }
    m_lone->pkt_timebase = st->time_base;
    m_damage.reports().setUp(m_lone);
    m_lone->thread_count = CpuBudget::decoderThreads();
    m_lone->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(m_lone, codec, nullptr) < 0 || !(m_lone->active_thread_type & FF_THREAD_SLICE))
        avcodec_free_context(&m_lone);
}

int64_t ClipSource::indexOf(const AVFrame *frame, int64_t previous) const
{
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = frame->pts;
    return m_times.cameOutAs(pts, previous);
}

bool ClipSource::decodeNext()
{
    if (m_aheadReady) {
        m_aheadReady = false;
        if (!m_aheadDecoded)
            return false;
        std::swap(m_frame, m_ahead);
        m_current = m_aheadIndex;
        return true;
    }
    int64_t index = 0;
    if (!decodeInto(m_incoming, m_current, index))
        return false;
    av_frame_unref(m_frame);
    av_frame_move_ref(m_frame, m_incoming);
    m_current = index;
    return true;
}

// Receives the picture that follows `previous` into `out`. Touches the demuxer and decoder but not
// the frame held for the caller, so it can run while that frame is converted.
bool ClipSource::decodeInto(AVFrame *out, int64_t previous, int64_t &index)
{
    av_frame_unref(out);
    for (;;) {
        const int received = avcodec_receive_frame(m_decoder, out);
        if (received == 0) {
            // Pictures before the clip's start that the decoder gives out all the same (made of a
            // stand-in for what was cut off) are no frames.
            if (m_clipStart != AV_NOPTS_VALUE && out->pts != AV_NOPTS_VALUE && out->pts < m_clipStart) {
                m_damage.inherited().cameOut(DecoderReports::number(out), out->pts, out->key_frame);
                av_frame_unref(out);
                continue;
            }
            ++m_picturesDecoded;
            if (!m_firstPtsKnown) {
                // Frame 0 is the first frame decoded from the start of the file, or the first picture
                // sent when pictures before it were damaged.
                int64_t pts = out->best_effort_timestamp;
                const int64_t awaited = m_damage.earliestAwaited();
                if (pts != AV_NOPTS_VALUE && awaited != AV_NOPTS_VALUE)
                    pts = std::min(pts, awaited);
                if (pts != AV_NOPTS_VALUE && !m_sought)
                    m_times.setFirstPts(pts);
                m_firstPtsKnown = true;
            }
            index = indexOf(out, previous);
            // The first picture after a seek in a clip whose pictures refer to others may be
            // preceded by pictures that needed what came before the seek.
            m_damage.cameOut(out, index, m_freshStart && m_sought && !m_intraOnly);
            m_freshStart = false;
            return true;
        }
        // A decoder that works on several pictures at once reports a damaged picture when that
        // picture's turn comes, also while it gives back what it holds: the pictures after it still
        // come (a bounded number of such reports, so a decoder that only fails cannot hold us here).
        if (received != AVERROR_EOF && received != AVERROR(EAGAIN) && m_decoderDrained
            && ++m_drainFailures <= maxDrainFailures)
            continue;
        if (received == AVERROR_EOF || (received != AVERROR(EAGAIN) && m_decoderDrained)) {
            m_damage.ended();
            return false;
        }
        if (m_demuxEnded) {
            // The end of the file was reached and the decoder told so; it now gives back what it holds.
            if (m_decoderDrained) {
                m_damage.ended();
                return false;
            }
            avcodec_send_packet(m_decoder, nullptr);
            m_decoderDrained = true;
            continue;
        }
        if (!m_demuxer.next()) {
            // The end of the file, or a read that failed: pictures that never came are missed by what
            // the decoder gives back, not taken for the end of a shorter clip.
            m_demuxEnded = true;
            continue;
        }
        // Pictures that stand alone and come before the frame asked for need no decoding at all (once
        // the first picture has fixed where frame 0 lies).
        AVPacket *packet = m_demuxer.packet();
        const bool unwanted = m_intraOnly && m_firstPtsKnown && packet->pts != AV_NOPTS_VALUE
                              && m_times.indexOfTime(packet->pts) < m_wanted;
        if (packet->stream_index == m_demuxer.streamIndex() && !unwanted && !sendPacket(m_decoder)) {
            // The decoder wants its pictures taken first: the packet goes in on the next round.
            m_demuxer.hold();
            continue;
        }
        av_packet_unref(packet);
    }
}

// Sends the packet read last; false when the decoder takes no input until its pictures are received.
// A packet it takes but cannot decode is kept by its time all the same: its picture will be missed.
bool ClipSource::sendPacket(AVCodecContext *decoder)
{
    AVPacket *packet = m_demuxer.packet();
    const int64_t number = m_damage.reports().nextNumber();
    const int sent = m_damage.reports().send(decoder, packet);
    if (sent == AVERROR(EAGAIN))
        return false;
    ++m_picturesSent;
    // Pictures before the clip's first frame are sent for what later ones refer to; the decoder may
    // rightly never give them out.
    const bool beforeStart = m_clipStart != AV_NOPTS_VALUE && packet->pts < m_clipStart;
    const bool followed = packet->pts != AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_DISCARD)
                          && sent != AVERROR_EOF && !beforeStart;
    m_damage.sent(number, packet, followed);
    return true;
}

// The demuxer moved: the decoder starts afresh.
void ClipSource::resetDecoder()
{
    avcodec_flush_buffers(m_decoder);
    m_damage.restart();
    m_demuxEnded = false;
    m_decoderDrained = false;
    m_drainFailures = 0;
    m_current = -1;
    m_adrift = false;
    m_freshStart = true;
    av_frame_unref(m_frame);
}

// A jump in a clip whose pictures stand alone: seek, skip the packets before the frame without
// decoding them, and decode that one packet alone (the decoder is drained for it, so a frame-threaded
// decoder answers after one picture's work instead of a picture per thread). Returns false when the
// packets carry no usable times; the caller then takes the general way.
bool ClipSource::jumpTo(int64_t index)
{
    if (!m_demuxer.seekBefore(index))
        return false;
    m_sought = true;
    bool first = true;
    while (m_demuxer.readPicture()) {
        AVPacket *packet = m_demuxer.packet();
        const int64_t at = packet->pts != AV_NOPTS_VALUE ? m_times.indexOfTime(packet->pts) : -1;
        if (at < 0 || (first && at > index)) {
            av_packet_unref(packet);
            return false;
        }
        first = false;
        if (at < index) {
            av_packet_unref(packet);
            continue;
        }
        // A lone picture goes to the slice-threaded decoder, which shares it between the cores; the
        // frame-threaded one would decode it on one thread.
        AVCodecContext *decoder = m_lone ? m_lone : m_decoder;
        const bool sent = m_damage.reports().send(decoder, packet) >= 0;
        ++m_picturesSent;
        av_packet_unref(packet);
        avcodec_send_packet(decoder, nullptr);
        const bool decoded = sent && avcodec_receive_frame(decoder, m_incoming) == 0;
        m_picturesDecoded += decoded;
        // The decoder was drained for this one picture; it starts afresh with the packet after it.
        avcodec_flush_buffers(decoder);
        // A picture that stands alone and does not decode is damaged: the frame is lost, and the
        // next frame asked for seeks again.
        if (!decoded || m_damage.isDamaged(m_incoming)) {
            av_frame_unref(m_incoming);
            m_damage.markLost(index);
            m_adrift = true;
            return true;
        }
        av_frame_unref(m_frame);
        av_frame_move_ref(m_frame, m_incoming);
        m_current = std::max<int64_t>(0, indexOf(m_frame, -1));
        return true;
    }
    return false;
}

// Positions the decoder so that the next frame it gives is at or before `index`: a seek to the
// keyframe at or before the frame `backoff` frames earlier (ClipDemuxer::seekKeyframe), moved further
// back when the picture that comes out first is not that keyframe (a keyframe shown after pictures it
// came before in decoding order), and the start of the file as the last resort.
void ClipSource::seekTo(int64_t index, int64_t backoff)
{
    m_sought = true;
    for (;;) {
        const int64_t target = SeekPlan::aim(index, backoff);
        if (target > 0 && !m_demuxer.seekKeyframe(target)) {
            backoff = index;
            continue;
        }
        if (target == 0)
            m_demuxer.seekToStart();
        m_seekTarget = target;
        m_damage.awaitKey(target > 0);
        // The first picture after a seek must be a keyframe at or before the frame: with reordered
        // frames the keyframe found may show after the frame, and pictures shown before a keyframe may
        // lack what they refer to. A landing the packets could not judge may lie between keyframes:
        // what was sent from there and never came out is not lost, only out of reach from there, so a
        // place that is not taken leaves no picture marked as lost. Landed on an H.264 recovery point
        // (a stream refreshed by stripes), the decoder gives no picture out before it is whole again:
        // the first that comes out serves as a keyframe would. A picture without a time is numbered by
        // counting on from the one given out before it: the first after a seek has none, so it tells
        // nothing of where the seek landed (a PS whose keyframe shares its packet's time with the
        // picture before it).
        const AVPacket *held = m_demuxer.held();
        const bool recovers = target > 0 && m_recoveryPoint && held && held->size > 0
                              && (held->flags & AV_PKT_FLAG_KEY) && m_recoveryPoint->framesTo(held);
        const std::set<int64_t> lostBefore = m_damage.lostPictures();
        const bool placed
            = decodeNext()
              && (m_frame->best_effort_timestamp != AV_NOPTS_VALUE || m_frame->pts != AV_NOPTS_VALUE);
        if (placed && m_current <= index && recovers && !m_frame->key_frame)
            m_damage.awaitKey(false);
        if ((placed && m_current <= index && (m_frame->key_frame || recovers)) || target == 0)
            return;
        m_damage.restoreLost(lostBefore);
        backoff = SeekPlan::widened(backoff);
    }
}

void ClipSource::readFrame(int64_t index, uint8_t *dst, int64_t stride)
{
    convertFrame(index, dst, stride, PixelOrder::rgba);
}

void ClipSource::readFrameAs(int64_t index, PixelOrder order, uint8_t *dst)
{
    convertFrame(index, dst, int64_t(m_info.width) * bytesPerPixel(order), order);
}

AVFrame *ClipSource::decodedFrame(int64_t index)
{
    positionAt(index);
    if (!m_turn.isUpright()) {
        // Turned upright in the decoder's own format, where the format allows (turnsPictures).
        AVFrame *upright = av_frame_alloc();
        if (!upright || !m_turn.applyTo(m_frame, upright)) {
            av_frame_free(&upright);
            fail(QStringLiteral("could not be turned upright at frame %1").arg(index));
        }
        return upright;
    }
    AVFrame *copy = av_frame_clone(m_frame);
    if (!copy)
        fail(QStringLiteral("could not be decoded at frame %1 (out of memory)").arg(index));
    return copy;
}

void ClipSource::convertFrame(int64_t index, uint8_t *dst, int64_t stride, PixelOrder order)
{
    positionAt(index);
    if (m_turn.isUpright()) {
        if (!m_converter.convert(m_frame, dst, stride, m_info.width, m_info.height, order))
            fail(QStringLiteral("has pictures this engine cannot convert"));
        return;
    }
    // A turned picture is turned in the decoder's own format (as the ffmpeg tool turns it, so its
    // chroma is interpolated the same way) and then converted; where the format does not allow that,
    // it is converted at its decoded size (the upright one turned back) and then turned into place.
    if (m_turn.applyTo(m_frame, m_upright)) {
        if (!m_converter.convert(m_upright, dst, stride, m_info.width, m_info.height, order))
            fail(QStringLiteral("has pictures this engine cannot convert"));
        return;
    }
    const int width = m_turn.uprightWidth(m_info.width, m_info.height);
    const int height = m_turn.uprightHeight(m_info.width, m_info.height);
    const int pixelBytes = bytesPerPixel(order);
    m_turned.resize(size_t(width) * size_t(height) * 4);
    if (!m_converter.convert(m_frame, m_turned.data(), int64_t(width) * 4, width, height, order))
        fail(QStringLiteral("has pictures this engine cannot convert"));
    m_turn.apply(m_turned.data(), int64_t(width) * pixelBytes, width, height, pixelBytes, dst, stride);
}

// Makes m_frame hold the picture of frame `frame` (clamped).
void ClipSource::positionAt(int64_t frame)
{
    frame = std::clamp<int64_t>(frame, 0, m_info.frames - 1);
    if (!m_decoder)
        startDecoder();
    settleAhead();
    m_demuxer.resetCount();
    m_picturesSent = 0;
    m_picturesDecoded = 0;
    const int64_t index = m_times.pictureAt(frame);
    m_damage.inherited().asked(index);
    if (frame >= m_heldFrames || m_damage.askLost(frame) || m_damage.lost(index) || index > m_streamEnd)
        undecodable(frame);
    m_wanted = index;
    // Where frame 0 lies is learnt from the first picture decoded from the start of the file (a
    // decoder that holds pictures back gives them the times of later packets), so a clip's first
    // jump decodes that picture first.
    if (!m_firstPtsKnown && !m_sought && m_current < 0 && !m_intraOnly && m_times.even() && index > 0)
        decodeNext();
    bool seek = m_adrift || index < m_current
                || (index > m_current && m_demuxer.worthSeeking(m_current, index, m_forwardReach));
    // A seek flushes the decoder, and with it what the pictures given out may carry from a picture
    // still in its hands: a reader going forward first has those pictures come out, which brings the
    // decoder nearer the frame, so that a seek may no longer be worth it.
    if (seek && !m_adrift && index > m_current && m_damage.inherited().awaitsPictures()) {
        settleGivenOut(index);
        seek = index < m_current
               || (index > m_current && m_demuxer.worthSeeking(m_current, index, m_forwardReach));
    }
    int64_t backoff = 0;
    for (;;) {
        if (seek) {
            dropAhead();
            if (backoff > 0 || !m_intraOnly || !jumpTo(index))
                seekTo(index, backoff);
            if (m_damage.lost(index))
                undecodable(frame);
        }
        bool ended = false;
        while (m_current < index && !ended)
            ended = !decodeNext();
        // Pictures passed over after a seek (this one, or the end of the stream's) are sought again
        // from further back.
        if (m_damage.passedOver(index) || (ended && m_damage.anyPassedOver())) {
            seek = true;
            backoff = SeekPlan::fromFurtherBack(index, m_seekTarget);
            continue;
        }
        if (ended) {
            // The pictures ended before this frame: the file lost its end, or was cut while read.
            m_streamEnd = std::max<int64_t>(m_current, -1);
            undecodable(frame);
        }
        break;
    }
    if (Diagnostics::tracing() && (m_demuxer.seeks() > 0 || m_picturesDecoded > m_forwardReach))
        Diagnostics::trace(QStringLiteral("%1 frame %2: %3 seek(s), %4 picture(s) sent, %5 decoded")
                               .arg(m_fileName)
                               .arg(frame)
                               .arg(m_demuxer.seeks())
                               .arg(m_picturesSent)
                               .arg(m_picturesDecoded));
    // A later picture stands in for a frame only where the decoder's times skip one that the packets
    // left untimed, never for a frame whose picture was damaged.
    if (m_current < 0 || m_damage.lost(index))
        undecodable(frame);
    m_damage.inherited().givenOut(DecoderReports::number(m_frame), frame);
    m_damage.givenOut(frame);
    // Reading in order, the next picture is decoded while this one is converted and used.
    const bool inOrder = index == m_lastAsked + 1;
    m_lastAsked = index;
    if (inOrder && !m_frameThreads && !m_aheadReady && !(m_demuxEnded && m_decoderDrained))
        startAhead();
}

std::vector<FrameUndecodable> ClipSource::passedOverDamage()
{
    if (m_damage.followsReferences()) {
        settleAhead();
        settleGivenOut(INT64_MAX);
    }
    return m_damage.passedOverDamage(m_fileName);
}

// A picture decoded before the last one given out may still be in the decoder's hands (pictures come
// out in the order they are shown, and a frame-threaded decoder holds one per thread): its damage shows
// only once it comes out, and is lost when the decoder is flushed first. Decodes on until every such
// picture came out or went missing, or up to picture `index`, where the decoder need not be flushed. A
// decoder holds no more than a bounded number of pictures back.
void ClipSource::settleGivenOut(int64_t index)
{
    const int reach = maxReorder + m_decoder->thread_count;
    for (int more = 0;
         more < reach && m_current < index && m_damage.inherited().awaitsPictures() && decodeNext();
         ++more) { }
}

void ClipSource::startAhead()
{
    const int64_t previous = m_current;
    m_aheadTask = std::async(std::launch::async, [this, previous] {
        m_aheadDecoded = decodeInto(m_ahead, previous, m_aheadIndex);
    });
}

void ClipSource::settleAhead()
{
    if (m_aheadTask.valid()) {
        m_aheadTask.get();
        m_aheadReady = true;
    }
}

void ClipSource::dropAhead()
{
    settleAhead();
    m_aheadReady = false;
    av_frame_unref(m_ahead);
}

void ClipSource::readAudio(const std::function<bool(const int16_t *samples, int64_t sampleFrames)> &sink)
{
    if (m_audioStream >= 0)
        ClipAudio::read(m_info.path, m_audioStream, m_demuxer.streamIndex(), sink, m_clipStart);
}
