#include "ClipDemuxer.h"

#include "bitstream/Mpeg4Pictures.h"
#include "clip/ClipProbe.h"
#include "clip/ClipTimeline.h"
#include "clip/PictureTimes.h"
#include "core/CommandError.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <optional>

ClipDemuxer::ClipDemuxer(AVFormatContext *format,
                         AVPacket *held,
                         int stream,
                         const QString &path,
                         ClipTimeline &timeline,
                         const PictureTimes &times)
    : m_format(format)
    , m_packet(av_packet_alloc())
    , m_held(held)
    , m_stream(stream)
    , m_path(path)
    , m_times(times)
    , m_clipStart(timeline.startTime)
    , m_keyTime(timeline.keyTime)
    , m_decodedAt(std::move(timeline.decodedAt))
    , m_shownAt(std::move(timeline.shownAt))
    , m_pictures(std::move(timeline.pictures))
{
    if (m_held && m_held->size > 0)
        noteStart(m_held);
}

ClipDemuxer::~ClipDemuxer()
{
    dropCut();
    av_packet_free(&m_packet);
    av_packet_free(&m_held);
    avformat_close_input(&m_format);
}

AVStream *ClipDemuxer::stream() const
{
    return m_format->streams[m_stream];
}

void ClipDemuxer::readIndex()
{
    // An index that lists pictures that are no keyframes lists every packet it covers (MOV, AVI); those
    // that list keyframes only may know just the ones read so far (MKV, TS).
    AVStream *st = stream();
    const int entries = avformat_index_get_entries_count(st);
    for (int i = 0; i < entries && !m_indexListsAll; ++i)
        m_indexListsAll = !(avformat_index_get_entry(st, i)->flags & AVINDEX_KEYFRAME);
}

bool ClipDemuxer::next()
{
    if (m_held && m_held->size > 0) {
        av_packet_move_ref(m_packet, m_held);
        return true;
    }
    return readPacket();
}

bool ClipDemuxer::readPacket()
{
    while (m_cut.empty()) {
        if (av_read_frame(m_format, m_packet) < 0)
            return false;
        noteStart(m_packet);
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
        m_plan.noteRead(m_packet->pts != AV_NOPTS_VALUE ? m_times.indexOfTime(m_packet->pts) : -1,
                        m_packet->flags & AV_PKT_FLAG_KEY);
    return true;
}

void ClipDemuxer::noteStart(const AVPacket *packet)
{
    if (!m_hasMoved && !m_startTime && packet->stream_index == m_stream) {
        m_startTime = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        m_startUntimed = packet->pts == AV_NOPTS_VALUE;
    }
}

// Called before every move: until the demuxer first moves it stands where the file starts, so the
// first picture packet not read yet is the stream's first. What is read here is dropped as a move
// drops what was read before it.
void ClipDemuxer::learnStart()
{
    if (m_hasMoved || m_startTime)
        return;
    AVPacket *packet = av_packet_alloc();
    while (packet && !m_startTime && av_read_frame(m_format, packet) >= 0) {
        noteStart(packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (!m_startTime)
        m_startTime = AV_NOPTS_VALUE; // no picture packet to learn it from
}

bool ClipDemuxer::readPicture()
{
    while (readPacket()) {
        if (m_packet->stream_index == m_stream && !(m_packet->flags & AV_PKT_FLAG_DISCARD))
            return true;
        av_packet_unref(m_packet);
    }
    return false;
}

void ClipDemuxer::hold()
{
    if (!m_held)
        m_held = av_packet_alloc();
    av_packet_move_ref(m_held, m_packet);
}

// What was read from the old place goes: the pictures cut from a chunk and not read yet, the packet
// held, and what the packets told of the keyframes.
void ClipDemuxer::moved()
{
    m_hasMoved = true;
    dropCut();
    if (m_held)
        av_packet_unref(m_held);
    m_plan.restart();
    if (m_moved)
        m_moved();
}

void ClipDemuxer::dropCut()
{
    for (AVPacket *&piece : m_cut)
        av_packet_free(&piece);
    m_cut.clear();
}

void ClipDemuxer::seekToStart()
{
    learnStart();
    ++m_seeks;
    // A demuxer that searches the file by its packets' times (no seek of its own) cannot land before a
    // first packet that carries none of its own: the start is then sought by place.
    const AVInputFormat *format = m_format->iformat;
    const bool byPlace = m_startUntimed && !format->read_seek && format->read_timestamp
                         && !(format->flags & AVFMT_NO_BYTE_SEEK);
    int sought = byPlace ? av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BYTE) : -1;
    if (sought < 0)
        sought = av_seek_frame(m_format, m_stream, seekTime(0), AVSEEK_FLAG_BACKWARD);
    if (sought < 0)
        sought = av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BYTE);
    if (sought < 0) {
        AVFormatContext *again = ClipProbe::openInput(m_path);
        if (!again)
            throw CommandError(
                QStringLiteral("%1 could not be read again.").arg(QFileInfo(m_path).fileName()));
        avformat_close_input(&m_format);
        m_format = again;
    }
    moved();
}

bool ClipDemuxer::seekBefore(int64_t index)
{
    learnStart();
    ++m_seeks;
    if (av_seek_frame(m_format, m_stream, m_times.timeOf(index), AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    moved();
    return true;
}

// A demuxer with an index lands on a keyframe; one that searches the file by its times (TS) lands on
// any packet, and the keyframe is found by reading packets on from a landing far enough back, without
// decoding them, and then sought by its own decoding time. A keyframe is shown after every picture
// decoded before it, so reading stops at the first picture shown after the frame. Where the packets
// carry no times, or the demuxer will not land on the keyframe found, the landing is held all the
// same: the first picture the decoder gives out from there tells whether it serves.
bool ClipDemuxer::seekKeyframe(int64_t target)
{
    // A keyframe that shares its time with the picture before it cannot be told from that picture
    // once sought: decoding for it starts before both.
    auto keyServes = [this, target] {
        if (!(m_packet->flags & AV_PKT_FLAG_KEY) || m_packet->pts == AV_NOPTS_VALUE)
            return false;
        const int64_t picture = m_times.indexOfTime(m_packet->pts);
        return picture < target || (picture == target && !m_times.sharesTime(picture));
    };
    int64_t reach = m_landsBetweenKeys ? m_plan.reachBack() : 0;
    for (;;) {
        const int64_t from = SeekPlan::aim(target, reach);
        if (!landAt(seekTime(from)))
            return false;
        // Sent to the frame itself, a demuxer that lands on a keyframe lands on the latest one.
        if (reach == 0 && keyServes()) {
            hold();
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
            if (untimed || m_times.indexOfTime(m_packet->pts) > target)
                break;
            if (keyServes()) {
                keyTime = m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts : m_packet->pts;
                keyPicture = m_times.indexOfTime(m_packet->pts);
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
            hold();
            return true;
        }
        if (untimed) {
            if (!landAt(seekTime(from)))
                return false;
            hold();
            return true;
        }
        if (from == 0)
            return false;
        reach = SeekPlan::widened(reach);
    }
}

// Seeks to the last place at or before `ts` and reads the first picture packet from there into
// m_packet; false when it cannot seek or nothing follows.
bool ClipDemuxer::landAt(int64_t ts)
{
    learnStart();
    ++m_seeks;
    if (av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    moved();
    return readPicture();
}

// Where a seek for picture `index` aims, in the stream's time base. The very start: a decoder that
// holds pictures back gives them the times of later packets, so frame 0's time may lie after the first
// packets, and the demuxer lands by decoding times (seekToStart).
int64_t ClipDemuxer::seekTime(int64_t index) const
{
    AVStream *st = stream();
    int64_t ts = m_times.timeOf(index);
    if (index == 0) {
        if (st->start_time != AV_NOPTS_VALUE)
            ts = std::min(ts, st->start_time);
        if (const AVIndexEntry *first = avformat_index_get_entry(st, 0))
            ts = std::min(ts, first->timestamp);
        if (m_startTime && *m_startTime != AV_NOPTS_VALUE)
            ts = std::min(ts, *m_startTime);
    }
    return ts;
}

// Decoding forward is cheaper than a seek when the frame is only a few frames ahead (a frame-threaded
// decoder works on that many at once) or when no keyframe lies between here and there.
bool ClipDemuxer::worthSeeking(int64_t current, int64_t index, int64_t reach) const
{
    return m_plan.worthSeeking(current, index, reach, indexAt(index), indexAt(current + 1));
}

// What the container's index tells of the keyframes up to picture `index`.
SeekPlan::Index ClipDemuxer::indexAt(int64_t index) const
{
    AVStream *st = stream();
    const int64_t ts = m_times.timeOf(index);
    SeekPlan::Index known;
    const AVIndexEntry *key = m_landsBetweenKeys
                                  ? nullptr
                                  : avformat_index_get_entry_from_timestamp(st, ts, AVSEEK_FLAG_BACKWARD);
    if (key)
        known.keyAtOrBefore = m_times.indexOfTime(key->timestamp);
    // A container that reads its index as it goes (fragmented MOV) covers only what it read.
    const int entries = avformat_index_get_entries_count(st);
    known.full = m_indexListsAll && entries > 0 && avformat_index_get_entry(st, entries - 1)->timestamp >= ts;
    return known;
}
