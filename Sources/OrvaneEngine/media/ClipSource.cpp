#include "ClipSource.h"

#include "core/CommandError.h"
#include "core/CpuBudget.h"
#include "core/Diagnostics.h"
#include "media/ClipAudio.h"
#include "media/ClipProbe.h"
#include "media/FrameUndecodable.h"
#include "media/Mpeg4Pictures.h"
#include "media/PictureTurn.h"
#include "media/RecoveryPoint.h"
#include "media/SourceLimits.h"

#include <QFileInfo>
#include <QThread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <optional>

ClipSource::ClipSource(const QString &path, const QString &kind)
    : m_fileName(QFileInfo(path).fileName())
{
    m_info.kind = kind;
    m_info.name = m_fileName;
    m_info.path = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo(path).isFile())
        throw CommandError(QStringLiteral("Could not read %1: No such file or directory.").arg(m_fileName));
    m_format = ClipProbe::openHeaders(path);
    if (!m_format)
        fail(QStringLiteral("is not a clip this engine can read"));
    // Only the headers are read: MOV holds everything but ProRes's alpha, which the first picture's
    // header gives (that packet is kept for the decoder). Other containers are probed by libavformat.
    std::optional<bool> alpha;
    m_stream = ClipProbe::pictureStream(m_format);
    if (m_stream >= 0 && ClipProbe::isProResInMov(m_format, m_stream)) {
        m_pending = av_packet_alloc();
        while (av_read_frame(m_format, m_pending) >= 0) {
            if (m_pending->stream_index == m_stream) {
                const AVCodecParameters *par = m_format->streams[m_stream]->codecpar;
                alpha = ClipProbe::proResAlpha(m_pending, par->width, par->height);
                break;
            }
            av_packet_unref(m_pending);
        }
    }
    if (!alpha) {
        if (m_pending) { // packets were read: start again from the top
            av_packet_free(&m_pending);
            avformat_close_input(&m_format);
            m_format = ClipProbe::openHeaders(path);
        }
        if (!m_format || !ClipProbe::findStreamInfo(m_format))
            fail(QStringLiteral("is not a clip this engine can read"));
        m_stream = ClipProbe::pictureStream(m_format);
    }
    if (m_stream < 0)
        fail(QStringLiteral("holds no pictures"));
    const AVStream *st = m_format->streams[m_stream];
    const AVCodecParameters *par = st->codecpar;
    if (!avcodec_find_decoder(par->codec_id))
        fail(QStringLiteral("uses a picture codec this engine cannot decode (%1)")
                 .arg(ClipProbe::codecText(par)));
    if (par->width <= 0 || par->height <= 0)
        fail(QStringLiteral("has pictures of no size"));
    SourceLimits::checkPicture(m_fileName, par->width, par->height);
    // The pictures are described, and given, standing as they are meant to be seen.
    m_turn = PictureTurn::ofStream(st, path, kind == QLatin1String("still"));
    m_info.width = m_turn.uprightWidth(par->width, par->height);
    m_info.height = m_turn.uprightHeight(par->width, par->height);
    m_turnsOnlyConverted = !m_turn.isUpright() && !m_turn.takes(par->format);
    if (alpha) {
        m_info.hasKey = *alpha;
    } else {
        const AVPixFmtDescriptor *pixels = av_pix_fmt_desc_get(AVPixelFormat(par->format));
        m_info.hasKey = pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA);
    }

    if (kind == QLatin1String("still")) {
        m_info.frames = 1;
    } else {
        const AVRational rate = av_guess_frame_rate(m_format, const_cast<AVStream *>(st), nullptr);
        if (rate.num > 0 && rate.den > 0) {
            m_info.rateNum = rate.num;
            m_info.rateDen = rate.den;
        }
        m_info.scan = ClipProbe::scanOf(par->field_order);
        ClipProbe::Timeline timeline
            = ClipProbe::timeline(m_format, m_stream, m_info.rateNum, m_info.rateDen, m_info.path);
        m_info.rateNum = timeline.rateNum;
        m_info.rateDen = timeline.rateDen;
        m_info.frames = timeline.frames;
        m_heldFrames = timeline.heldFrames;
        m_clipStart = timeline.startTime;
        m_keyTime = timeline.keyTime;
        m_times = std::move(timeline.times);
        m_startFrames = std::move(timeline.startFrames);
        m_decodedAt = std::move(timeline.decodedAt);
        m_shownAt = std::move(timeline.shownAt);
        m_pictures = std::move(timeline.pictures);
        if (m_info.frames < 1)
            fail(QStringLiteral("holds no pictures"));
        SourceLimits::checkTiming(m_fileName, m_info.frames, m_info.rateNum, m_info.rateDen);
        const int audio = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audio >= 0 && m_format->streams[audio]->codecpar->ch_layout.nb_channels > 0
            && avcodec_find_decoder(m_format->streams[audio]->codecpar->codec_id)) {
            m_audioStream = audio;
            m_info.hasAudio = true;
        }
    }
    m_firstPts = m_clipStart != AV_NOPTS_VALUE      ? m_clipStart
                 : st->start_time != AV_NOPTS_VALUE ? st->start_time
                                                    : 0;

    const QString size = QStringLiteral("%1×%2").arg(m_info.width).arg(m_info.height);
    m_info.detail = kind == QLatin1String("still")
                        ? QStringLiteral("%1 · %2").arg(ClipProbe::codecText(par), size)
                        : QStringLiteral("%1 · %2 · %3 fps")
                              .arg(ClipProbe::codecText(par),
                                   size,
                                   ClipProbe::rateText(m_info.rateNum, m_info.rateDen));
}

ClipSource::~ClipSource()
{
    settleAhead();
    dropCut();
    av_frame_free(&m_ahead);
    av_frame_free(&m_upright);
    av_frame_free(&m_frame);
    av_frame_free(&m_incoming);
    av_packet_free(&m_packet);
    av_packet_free(&m_pending);
    avcodec_free_context(&m_lone);
    avcodec_free_context(&m_decoder);
    avformat_close_input(&m_format);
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
    const AVStream *st = m_format->streams[m_stream];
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
    m_reports.setUp(m_decoder);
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
    // An index that lists pictures that are no keyframes lists every packet it covers (MOV, AVI); those
    // that list keyframes only may know just the ones read so far (MKV, TS).
    const int entries = avformat_index_get_entries_count(st);
    for (int i = 0; i < entries && !m_indexListsAll; ++i)
        m_indexListsAll
            = !(avformat_index_get_entry(const_cast<AVStream *>(st), i)->flags & AVINDEX_KEYFRAME);
    if (m_intraOnly && m_frameThreads && m_decoder->thread_count > 1)
        startLoneDecoder(codec);
    if (!m_intraOnly)
        m_role = std::make_unique<PictureRole>(st->codecpar);
    if (st->codecpar->codec_id == AV_CODEC_ID_H264)
        m_recoveryPoint = std::make_unique<RecoveryPoint>(st->codecpar);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    m_incoming = av_frame_alloc();
    m_ahead = av_frame_alloc();
    m_upright = av_frame_alloc();
}

// A second decoder for pictures that stand alone, with slice threads only. Without it (a codec that
// cannot split a picture) jumps use the main decoder.
void ClipSource::startLoneDecoder(const AVCodec *codec)
{
    const AVStream *st = m_format->streams[m_stream];
    m_lone = avcodec_alloc_context3(codec);
    if (!m_lone || avcodec_parameters_to_context(m_lone, st->codecpar) < 0) {
        avcodec_free_context(&m_lone);
        return;
    }
    m_lone->pkt_timebase = st->time_base;
    m_reports.setUp(m_lone);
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
    if (pts == AV_NOPTS_VALUE)
        return previous + 1;
    int64_t index = indexOfTime(pts);
    // Pictures that share a time (the time names the last of them) come out in turn, the first first.
    if (!m_times.empty() && index > 0 && m_times[size_t(index - 1)] == m_times[size_t(index)])
        index = std::lower_bound(m_times.begin(), m_times.end(), m_times[size_t(index)]) - m_times.begin();
    // In decoding order a frame never comes before the one already held.
    return previous >= 0 ? std::max(index, previous + 1) : std::max<int64_t>(index, 0);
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
                m_inherited.cameOut(DecoderReports::number(out), out->pts, out->key_frame);
                av_frame_unref(out);
                continue;
            }
            ++m_picturesDecoded;
            if (!m_firstPtsKnown) {
                // Frame 0 is the first frame decoded from the start of the file, or the first picture
                // sent when pictures before it were damaged.
                int64_t pts = out->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE && !m_sentTimes.empty())
                    pts = std::min(pts, *m_sentTimes.begin());
                if (pts != AV_NOPTS_VALUE && !m_sought)
                    m_firstPts = pts;
                m_firstPtsKnown = true;
            }
            index = indexOf(out, previous);
            noteArrival(out, index);
            return true;
        }
        // A decoder that works on several pictures at once reports a damaged picture when that
        // picture's turn comes, also while it gives back what it holds: the pictures after it still
        // come (a bounded number of such reports, so a decoder that only fails cannot hold us here).
        if (received != AVERROR_EOF && received != AVERROR(EAGAIN) && m_decoderDrained
            && ++m_drainFailures <= maxDrainFailures)
            continue;
        if (received == AVERROR_EOF || (received != AVERROR(EAGAIN) && m_decoderDrained)) {
            noteEnd();
            return false;
        }
        if (m_demuxEnded) {
            // The end of the file was reached and the decoder told so; it now gives back what it holds.
            if (m_decoderDrained) {
                noteEnd();
                return false;
            }
            avcodec_send_packet(m_decoder, nullptr);
            m_decoderDrained = true;
            continue;
        }
        if (m_pending && m_pending->size > 0) {
            av_packet_move_ref(m_packet, m_pending);
        } else if (!readPacket()) {
            // The end of the file, or a read that failed: pictures that never came are missed by what
            // the decoder gives back, not taken for the end of a shorter clip.
            m_demuxEnded = true;
            continue;
        }
        // Pictures that stand alone and come before the frame asked for need no decoding at all (once
        // the first picture has fixed where frame 0 lies).
        const bool unwanted = m_intraOnly && m_firstPtsKnown && m_packet->pts != AV_NOPTS_VALUE
                              && indexOfTime(m_packet->pts) < m_wanted;
        if (m_packet->stream_index == m_stream && !unwanted && !sendPacket(m_decoder)) {
            // The decoder wants its pictures taken first: the packet goes in on the next round.
            if (!m_pending)
                m_pending = av_packet_alloc();
            av_packet_move_ref(m_pending, m_packet);
            continue;
        }
        av_packet_unref(m_packet);
    }
}

// Reads the next packet into m_packet; false at the end of the file or when a read fails. A picture
// packet of a clip whose container gives its pictures their decoding times gets its picture's time,
// and a first keyframe shown past its leading pictures the clip's start; a chunk of an AVI of MPEG-4
// Part 2 comes as one packet per picture, each with its own time.
bool ClipSource::readPacket()
{
    while (m_cut.empty()) {
        if (av_read_frame(m_format, m_packet) < 0)
            return false;
        if (!m_pictures || m_packet->stream_index != m_stream)
            break;
        m_pictures->cut(m_packet, m_cut);
        av_packet_unref(m_packet);
    }
    if (!m_cut.empty()) {
        av_packet_move_ref(m_packet, m_cut.front());
        av_packet_free(&m_cut.front());
        m_cut.pop_front();
    }
    if (m_packet->stream_index == m_stream && m_keyTime != AV_NOPTS_VALUE && m_packet->pts == m_keyTime
        && (m_packet->flags & AV_PKT_FLAG_KEY))
        m_packet->pts = m_clipStart;
    if (m_packet->stream_index == m_stream && !m_decodedAt.empty() && m_packet->pts != AV_NOPTS_VALUE) {
        const auto at = std::lower_bound(m_decodedAt.begin(), m_decodedAt.end(), m_packet->pts);
        if (at != m_decodedAt.end() && *at == m_packet->pts)
            m_packet->pts = m_shownAt[size_t(at - m_decodedAt.begin())];
    }
    if (m_packet->stream_index == m_stream && !(m_packet->flags & AV_PKT_FLAG_DISCARD))
        m_plan.noteRead(m_packet->pts != AV_NOPTS_VALUE ? indexOfTime(m_packet->pts) : -1,
                        m_packet->flags & AV_PKT_FLAG_KEY);
    return true;
}

// Reads packets up to the next picture packet, into m_packet; false at the end of the file.
bool ClipSource::readPicture()
{
    while (readPacket()) {
        if (m_packet->stream_index == m_stream && !(m_packet->flags & AV_PKT_FLAG_DISCARD))
            return true;
        av_packet_unref(m_packet);
    }
    return false;
}

// Sends m_packet; false when the decoder takes no input until its pictures are received. A packet it
// takes but cannot decode is kept by its time all the same: its picture will be missed.
bool ClipSource::sendPacket(AVCodecContext *decoder)
{
    const int64_t number = m_reports.nextNumber();
    const int sent = m_reports.send(decoder, m_packet);
    if (sent == AVERROR(EAGAIN))
        return false;
    ++m_picturesSent;
    // Pictures before the clip's first frame are sent for what later ones refer to; the decoder may
    // rightly never give them out.
    const bool beforeStart = m_clipStart != AV_NOPTS_VALUE && m_packet->pts < m_clipStart;
    const bool followed = m_packet->pts != AV_NOPTS_VALUE && !(m_packet->flags & AV_PKT_FLAG_DISCARD)
                          && sent != AVERROR_EOF && !beforeStart;
    if (followed) {
        m_sentTimes.insert(m_packet->pts);
        if (m_keyPending)
            m_unsureTimes.insert(m_packet->pts);
    }
    if (m_role)
        m_inherited.sent(number,
                         m_packet->pts,
                         m_packet->pts != AV_NOPTS_VALUE ? indexOfTime(m_packet->pts) : -1,
                         m_role->mayBeReferred(m_packet),
                         followed);
    return true;
}

// A picture came out: pictures sent before it that did not come out are missing (the decoder gives
// them in time order), and so is this one when the decoder marks it as damaged or reported an error
// while making it. The first picture after a seek in a clip whose pictures refer to others may be
// preceded by pictures that needed what came before the seek: those are passed over.
void ClipSource::noteArrival(const AVFrame *frame, int64_t index)
{
    const bool leading = m_freshStart && m_sought && !m_intraOnly;
    m_freshStart = false;
    const bool damaged
        = frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT) || m_reports.reported(frame);
    m_inherited.cameOut(DecoderReports::number(frame), frame->pts, frame->key_frame);
    if (damaged)
        noteMissing(frame->pts, index, DecoderReports::number(frame));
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
            noteMissing(*it, indexOfTime(*it));
    }
    m_sentTimes.erase(m_sentTimes.begin(), past);
    m_unsureTimes.erase(m_unsureTimes.begin(), m_unsureTimes.upper_bound(pts));
}

// The picture sent at `pts` (as packet `number`, -1 when not known) did not come out whole: lost, or
// passed over when it may only have lacked what came before a seek.
void ClipSource::noteMissing(int64_t pts, int64_t index, int64_t number)
{
    if (index < 0 || index >= m_info.frames)
        return;
    if (pts != AV_NOPTS_VALUE && m_unsureTimes.count(pts)) {
        m_unsure.insert(index);
        m_inherited.damaged(number, pts, false);
    } else {
        m_lost.insert(index);
        m_inherited.damaged(number, pts);
    }
}

// The decoder gave back all it had: whatever it was sent and did not give is missing. A decoder that
// holds a picture back for good stops giving back there, so the pictures after one that was passed
// over are passed over too.
void ClipSource::noteEnd()
{
    for (const int64_t pts : m_sentTimes) {
        if (!m_unsureTimes.empty() && pts > *m_unsureTimes.begin())
            m_unsureTimes.insert(pts);
        noteMissing(pts, indexOfTime(pts));
    }
    m_sentTimes.clear();
    m_unsureTimes.clear();
}

// Decoding forward is cheaper than a seek when the frame is only a few frames ahead (a frame-threaded
// decoder works on that many at once) or when no keyframe lies between here and there.
bool ClipSource::seekWorthIt(int64_t index) const
{
    return m_plan.worthSeeking(m_current, index, m_forwardReach, indexAt(index), indexAt(m_current + 1));
}

// What the container's index tells of the keyframes up to picture `index`.
SeekPlan::Index ClipSource::indexAt(int64_t index) const
{
    AVStream *st = m_format->streams[m_stream];
    const int64_t ts = timeOf(index);
    SeekPlan::Index known;
    const AVIndexEntry *key = m_landsBetweenKeys
                                  ? nullptr
                                  : avformat_index_get_entry_from_timestamp(st, ts, AVSEEK_FLAG_BACKWARD);
    if (key)
        known.keyAtOrBefore = indexOfTime(key->timestamp);
    // A container that reads its index as it goes (fragmented MOV) covers only what it read.
    const int entries = avformat_index_get_entries_count(st);
    known.full = m_indexListsAll && entries > 0 && avformat_index_get_entry(st, entries - 1)->timestamp >= ts;
    return known;
}

// The picture at `pts`: in an even clip the frame it lies on, in an uneven one the picture of that
// time (the nearest; -1 before the first).
int64_t ClipSource::indexOfTime(int64_t pts) const
{
    if (!m_times.empty()) {
        const auto after = std::upper_bound(m_times.begin(), m_times.end(), pts);
        if (after == m_times.begin()) {
            // Before the first picture: that one within half a frame, else none.
            const AVRational frameTime {m_info.rateDen, m_info.rateNum};
            const int64_t halfFrame = av_rescale_q(1, frameTime, m_format->streams[m_stream]->time_base) / 2;
            return pts != AV_NOPTS_VALUE && m_times.front() - pts <= halfFrame ? 0 : -1;
        }
        const int64_t before = after - m_times.begin() - 1;
        if (after != m_times.end() && *after - pts < pts - m_times[size_t(before)])
            return before + 1;
        return before;
    }
    return av_rescale_q_rnd(pts - m_firstPts,
                            m_format->streams[m_stream]->time_base,
                            AVRational {m_info.rateDen, m_info.rateNum},
                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// Where picture `index` lies, in the stream's time base.
int64_t ClipSource::timeOf(int64_t index) const
{
    if (!m_times.empty()) {
        const size_t at = size_t(std::clamp<int64_t>(index, 0, int64_t(m_times.size()) - 1));
        // A picture that shares its time with the one before it is sought just before that time: the
        // decoder must start before both to tell them apart by their order.
        if (sharesTime(int64_t(at)))
            return m_times[at] - 1;
        return m_times[at];
    }
    return m_firstPts
           + av_rescale_q(
               index, AVRational {m_info.rateDen, m_info.rateNum}, m_format->streams[m_stream]->time_base);
}

// Whether picture `index` of an uneven clip has the time of the picture before it.
bool ClipSource::sharesTime(int64_t index) const
{
    return index > 0 && index < int64_t(m_times.size())
           && m_times[size_t(index - 1)] == m_times[size_t(index)];
}

// The picture that frame `frame` shows: the last one to start on or before it.
int64_t ClipSource::pictureAt(int64_t frame) const
{
    if (m_startFrames.empty())
        return frame;
    return std::upper_bound(m_startFrames.begin(), m_startFrames.end(), frame) - m_startFrames.begin() - 1;
}

// Drops the pictures cut from a chunk and not read yet: the demuxer moved.
void ClipSource::dropCut()
{
    for (AVPacket *&piece : m_cut)
        av_packet_free(&piece);
    m_cut.clear();
}

void ClipSource::resetDecoder()
{
    avcodec_flush_buffers(m_decoder);
    dropCut();
    m_inherited.restart();
    if (m_pending)
        av_packet_unref(m_pending);
    m_demuxEnded = false;
    m_decoderDrained = false;
    m_drainFailures = 0;
    m_current = -1;
    m_adrift = false;
    m_freshStart = true;
    m_plan.restart();
    m_sentTimes.clear();
    m_keyPending = false;
    m_unsureTimes.clear();
    m_unsure.clear();
    av_frame_unref(m_frame);
}

// A jump in a clip whose pictures stand alone: seek, skip the packets before the frame without
// decoding them, and decode that one packet alone (the decoder is drained for it, so a frame-threaded
// decoder answers after one picture's work instead of a picture per thread). Returns false when the
// packets carry no usable times; the caller then takes the general way.
bool ClipSource::jumpTo(int64_t index)
{
    ++m_seeks;
    if (av_seek_frame(m_format, m_stream, timeOf(index), AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    m_sought = true;
    resetDecoder();
    bool first = true;
    while (readPicture()) {
        const int64_t at = m_packet->pts != AV_NOPTS_VALUE ? indexOfTime(m_packet->pts) : -1;
        if (at < 0 || (first && at > index)) {
            av_packet_unref(m_packet);
            return false;
        }
        first = false;
        if (at < index) {
            av_packet_unref(m_packet);
            continue;
        }
        // A lone picture goes to the slice-threaded decoder, which shares it between the cores; the
        // frame-threaded one would decode it on one thread.
        AVCodecContext *decoder = m_lone ? m_lone : m_decoder;
        const bool sent = m_reports.send(decoder, m_packet) >= 0;
        ++m_picturesSent;
        av_packet_unref(m_packet);
        avcodec_send_packet(decoder, nullptr);
        const bool decoded = sent && avcodec_receive_frame(decoder, m_incoming) == 0;
        m_picturesDecoded += decoded;
        // The decoder was drained for this one picture; it starts afresh with the packet after it.
        avcodec_flush_buffers(decoder);
        // A picture that stands alone and does not decode is damaged: the frame is lost, and the
        // next frame asked for seeks again.
        if (!decoded || m_incoming->decode_error_flags || (m_incoming->flags & AV_FRAME_FLAG_CORRUPT)
            || m_reports.reported(m_incoming)) {
            av_frame_unref(m_incoming);
            m_lost.insert(index);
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
// keyframe at or before the frame `backoff` frames earlier (seekKeyframe), moved further back when the
// picture that comes out first is not that keyframe (a keyframe shown after pictures it came before
// in decoding order), and the start of the file as the last resort.
void ClipSource::seekTo(int64_t index, int64_t backoff)
{
    m_sought = true;
    for (;;) {
        const int64_t target = SeekPlan::aim(index, backoff);
        if (target > 0 && !seekKeyframe(target)) {
            backoff = index;
            continue;
        }
        if (target == 0)
            seekToStart();
        m_seekTarget = target;
        m_keyPending = target > 0;
        // The first picture after a seek must be a keyframe at or before the frame: with reordered
        // frames the keyframe found may show after the frame, and pictures shown before a keyframe may
        // lack what they refer to. A landing the packets could not judge may lie between keyframes:
        // what was sent from there and never came out is not lost, only out of reach from there, so a
        // place that is not taken leaves no picture marked as lost. Landed on an H.264 recovery point
        // (a stream refreshed by stripes), the decoder gives no picture out before it is whole again:
        // the first that comes out serves as a keyframe would.
        const bool recovers = target > 0 && m_recoveryPoint && m_pending && m_pending->size > 0
                              && (m_pending->flags & AV_PKT_FLAG_KEY) && m_recoveryPoint->framesTo(m_pending);
        const std::set<int64_t> lostBefore = m_lost;
        const bool decoded = decodeNext();
        if (decoded && m_current <= index && recovers && !m_frame->key_frame)
            m_keyPending = false;
        if ((decoded && m_current <= index && (m_frame->key_frame || recovers)) || target == 0)
            return;
        m_lost = lostBefore;
        backoff = SeekPlan::widened(backoff);
    }
}

// Moves the demuxer to the start of the file, reading it again from there when it cannot seek.
void ClipSource::seekToStart()
{
    ++m_seeks;
    int sought = av_seek_frame(m_format, m_stream, seekTime(0), AVSEEK_FLAG_BACKWARD);
    if (sought < 0)
        sought = av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BYTE);
    if (sought < 0) {
        AVFormatContext *again = ClipProbe::openInput(m_info.path);
        if (!again)
            fail(QStringLiteral("could not be read again"));
        avformat_close_input(&m_format);
        m_format = again;
    }
    resetDecoder();
}

// Moves the demuxer to the latest keyframe shown at or before picture `target` (> 0) and holds its
// packet for the decoder. A demuxer with an index lands on a keyframe; one that searches the file by
// its times (TS) lands on any packet, and the keyframe is found by reading packets on from a landing
// far enough back, without decoding them, and then sought by its own decoding time. A keyframe is
// shown after every picture decoded before it, so reading stops at the first picture shown after the
// frame. Where the packets carry no times, or the demuxer will not land on the keyframe found, the
// decoder starts from the landing, whose first picture out tells whether it serves (seekTo). False
// when the demuxer cannot seek, or finds no keyframe at or before the frame even from the start.
bool ClipSource::seekKeyframe(int64_t target)
{
    // A keyframe that shares its time with the picture before it cannot be told from that picture
    // once sought: decoding for it starts before both.
    auto keyServes = [this, target] {
        if (!(m_packet->flags & AV_PKT_FLAG_KEY) || m_packet->pts == AV_NOPTS_VALUE)
            return false;
        const int64_t picture = indexOfTime(m_packet->pts);
        return picture < target || (picture == target && !sharesTime(picture));
    };
    int64_t reach = m_landsBetweenKeys ? m_plan.reachBack() : 0;
    for (;;) {
        const int64_t from = SeekPlan::aim(target, reach);
        if (!landAt(seekTime(from)))
            return false;
        // Sent to the frame itself, a demuxer that lands on a keyframe lands on the latest one.
        if (reach == 0 && keyServes()) {
            holdPacket();
            return true;
        }
        if (!(m_packet->flags & AV_PKT_FLAG_KEY))
            m_landsBetweenKeys = true;
        std::optional<int64_t> keyTime; // the latest keyframe at or before the frame: its decoding time
        int64_t keyPicture = 0;
        bool keyLanded = false; // it is the packet landed on
        bool untimed = false;
        for (bool landing = true;; landing = false) {
            untimed = m_packet->pts == AV_NOPTS_VALUE;
            if (untimed || indexOfTime(m_packet->pts) > target)
                break;
            if (keyServes()) {
                keyTime = m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts : m_packet->pts;
                keyPicture = indexOfTime(m_packet->pts);
                keyLanded = landing;
            }
            av_packet_unref(m_packet);
            if (!readPicture())
                break;
        }
        av_packet_unref(m_packet);
        if (keyTime) {
            m_plan.noteKeyFound(target, keyPicture);
            if (!landAt(keyLanded ? seekTime(from) : *keyTime))
                return false;
            holdPacket();
            return true;
        }
        if (untimed) {
            if (!landAt(seekTime(from)))
                return false;
            holdPacket();
            return true;
        }
        if (from == 0)
            return false;
        reach = SeekPlan::widened(reach);
    }
}

// Seeks the demuxer to the last place at or before `ts` and reads the first picture packet from there
// into m_packet; false when it cannot seek or nothing follows.
bool ClipSource::landAt(int64_t ts)
{
    ++m_seeks;
    if (av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    resetDecoder();
    return readPicture();
}

// Keeps the packet just read for the decoder: it takes it before any other.
void ClipSource::holdPacket()
{
    if (!m_pending)
        m_pending = av_packet_alloc();
    av_packet_move_ref(m_pending, m_packet);
}

// Where a seek for picture `index` aims, in the stream's time base. The very start: a decoder that
// holds pictures back gives them the times of later packets, so frame 0's time may lie after the first
// packets.
int64_t ClipSource::seekTime(int64_t index) const
{
    AVStream *st = m_format->streams[m_stream];
    int64_t ts = timeOf(index);
    if (index == 0) {
        if (st->start_time != AV_NOPTS_VALUE)
            ts = std::min(ts, st->start_time);
        if (const AVIndexEntry *first = avformat_index_get_entry(st, 0))
            ts = std::min(ts, first->timestamp);
    }
    return ts;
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
    m_seeks = 0;
    m_picturesSent = 0;
    m_picturesDecoded = 0;
    const int64_t index = pictureAt(frame);
    m_inherited.asked(index);
    if (frame >= m_heldFrames || m_lost.count(index) || index > m_streamEnd)
        undecodable(frame);
    m_wanted = index;
    // Where frame 0 lies is learnt from the first picture decoded from the start of the file (a
    // decoder that holds pictures back gives them the times of later packets), so a clip's first
    // jump decodes that picture first.
    if (!m_firstPtsKnown && !m_sought && m_current < 0 && !m_intraOnly && m_times.empty() && index > 0)
        decodeNext();
    bool seek = m_adrift || index < m_current || (index > m_current && seekWorthIt(index));
    // A seek flushes the decoder, and with it what the pictures given out may carry from a picture
    // still in its hands: a reader going forward first has those pictures come out, which brings the
    // decoder nearer the frame, so that a seek may no longer be worth it.
    if (seek && !m_adrift && index > m_current && m_inherited.awaitsPictures()) {
        settleGivenOut(index);
        seek = index < m_current || (index > m_current && seekWorthIt(index));
    }
    int64_t backoff = 0;
    for (;;) {
        if (seek) {
            dropAhead();
            if (backoff > 0 || !m_intraOnly || !jumpTo(index))
                seekTo(index, backoff);
            if (m_lost.count(index))
                undecodable(frame);
        }
        bool ended = false;
        while (m_current < index && !ended)
            ended = !decodeNext();
        // Pictures passed over after a seek (this one, or the end of the stream's) are sought again
        // from further back.
        if (m_unsure.count(index) || (ended && !m_unsure.empty())) {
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
    if (Diagnostics::tracing() && (m_seeks > 0 || m_picturesDecoded > m_forwardReach))
        Diagnostics::trace(QStringLiteral("%1 frame %2: %3 seek(s), %4 picture(s) sent, %5 decoded")
                               .arg(m_fileName)
                               .arg(frame)
                               .arg(m_seeks)
                               .arg(m_picturesSent)
                               .arg(m_picturesDecoded));
    // A later picture stands in for a frame only where the decoder's times skip one that the packets
    // left untimed, never for a frame whose picture was damaged.
    if (m_current < 0 || m_lost.count(index))
        undecodable(frame);
    m_inherited.givenOut(DecoderReports::number(m_frame), frame);
    // Reading in order, the next picture is decoded while this one is converted and used.
    const bool inOrder = index == m_lastAsked + 1;
    m_lastAsked = index;
    if (inOrder && !m_frameThreads && !m_aheadReady && !(m_demuxEnded && m_decoderDrained))
        startAhead();
}

std::vector<FrameUndecodable> ClipSource::passedOverDamage()
{
    if (!m_role)
        return {};
    settleAhead();
    settleGivenOut(INT64_MAX);
    const InheritedDamage::Found found = m_inherited.found();
    std::set<int64_t> damaged;
    const int64_t pictures = m_startFrames.empty() ? m_info.frames : int64_t(m_startFrames.size());
    for (const int64_t source : found.sources) {
        if (source >= 0 && source < pictures)
            damaged.insert(m_startFrames.empty() ? source : m_startFrames[size_t(source)]);
    }
    std::vector<FrameUndecodable> errors;
    auto add = [&](int64_t frame, bool dependent) {
        errors.emplace_back(
            frame,
            QStringLiteral("Frame %1 of %2 could not be decoded.").arg(frame + 1).arg(m_fileName),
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

// A picture decoded before the last one given out may still be in the decoder's hands (pictures come
// out in the order they are shown, and a frame-threaded decoder holds one per thread): its damage shows
// only once it comes out, and is lost when the decoder is flushed first. Decodes on until every such
// picture came out or went missing, or up to picture `index`, where the decoder need not be flushed. A
// decoder holds no more than a bounded number of pictures back.
void ClipSource::settleGivenOut(int64_t index)
{
    const int reach = maxReorder + m_decoder->thread_count;
    for (int more = 0; more < reach && m_current < index && m_inherited.awaitsPictures() && decodeNext();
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
        ClipAudio::read(m_info.path, m_audioStream, m_stream, sink, m_clipStart);
}
