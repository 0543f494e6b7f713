#include "ClipTimeline.h"

#include "bitstream/Mpeg4Pictures.h"
#include "clip/AviIndex.h"
#include "clip/ClipProbe.h"
#include "clip/ClipStart.h"
#include "clip/CommonRates.h"
#include "clip/DemuxerReports.h"
#include "clip/OrderCounts.h"
#include "clip/PictureLoss.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

// Where the clip starts (ClipStart), from the head of its picture stream read on a reader of its own.
struct Start
{
    int64_t first = AV_NOPTS_VALUE; // the time of its first frame
    int64_t before = 0; // pictures before it that are not frames
    int64_t keyMovedFrom = AV_NOPTS_VALUE; // ClipStart::keyMovedFrom()
};
Start startOf(const AVFormatContext *format, int stream, const QString &path)
{
    const AVCodecParameters *par = format->streams[stream]->codecpar;
    const AVCodecDescriptor *desc = avcodec_descriptor_get(par->codec_id);
    if (desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY))
        return {};
    AVFormatContext *reader = ClipProbe::openHeaders(path);
    if (!reader)
        return {};
    ClipStart start(par);
    AVPacket *packet = av_packet_alloc();
    while (!start.full() && packet && av_read_frame(reader, packet) >= 0) {
        if (packet->stream_index == stream)
            start.add(packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&reader);
    const int64_t first = start.firstShown();
    if (first == AV_NOPTS_VALUE)
        return {};
    return {first, start.countBefore(first) + start.untimedLeft(), start.keyMovedFrom()};
}

// The head of an AVI of MPEG-4 Part 2, read again on a reader of its own and cut into its pictures
// (Mpeg4Pictures) for `start`: a copy cut at a keyframe may begin with a B-frame packed behind it that
// refers to what was cut off. One cut after a keyframe begins with pictures that the decoder makes of
// a flat grey stand-in for what was cut off, and gives out: they are no frames, and the clip starts
// at its first keyframe (ClipSource passes over the pictures that come out before its start). Gives
// that keyframe's time where pictures came before it, else AV_NOPTS_VALUE.
int64_t addHead(const QString &path, int stream, const Mpeg4Pictures &pictures, ClipStart &start)
{
    AVFormatContext *reader = ClipProbe::openHeaders(path);
    AVPacket *packet = av_packet_alloc();
    std::deque<AVPacket *> cut;
    bool keySeen = false;
    bool before = false; // pictures came before the first keyframe
    int64_t keyTime = AV_NOPTS_VALUE;
    while (reader && packet && !start.full() && av_read_frame(reader, packet) >= 0) {
        if (packet->stream_index == stream)
            pictures.cut(packet, cut);
        av_packet_unref(packet);
        for (; !cut.empty(); cut.pop_front()) {
            AVPacket *picture = cut.front();
            if (!keySeen && (picture->flags & AV_PKT_FLAG_KEY)) {
                keySeen = true;
                keyTime = picture->pts;
            }
            before = before || (!keySeen && !(picture->flags & AV_PKT_FLAG_DISCARD));
            if (keySeen)
                start.add(picture);
            av_packet_free(&picture);
        }
    }
    av_packet_free(&packet);
    avformat_close_input(&reader);
    return before ? keyTime : AV_NOPTS_VALUE;
}

// Where the picture stream ends as its container lists it, in its time base: its duration, or the
// duration the container gives it in a tag (Matroska), or the file's where it holds nothing else;
// AV_NOPTS_VALUE when none is listed.
int64_t listedEnd(const AVFormatContext *format, const AVStream *st)
{
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        return start + st->duration;
    int64_t duration = 0;
    const AVDictionaryEntry *tag = av_dict_get(st->metadata, "DURATION", nullptr, 0);
    if (tag && av_parse_time(&duration, tag->value, 1) == 0 && duration > 0)
        return start + av_rescale_q(duration, AV_TIME_BASE_Q, st->time_base);
    if (format->nb_streams == 1 && format->duration > 0)
        return start + av_rescale_q(format->duration, AV_TIME_BASE_Q, st->time_base);
    return AV_NOPTS_VALUE;
}

// A clip whose end its demuxer lost (PictureLoss): the frames its container lists past the last
// picture read (at `firstTime`, its first picture's time, the clip running at `rate`) are frames whose
// pictures were lost.
void listPastLoss(ClipTimeline &timeline,
                  const AVFormatContext *format,
                  const AVStream *st,
                  AVRational rate,
                  int64_t firstTime)
{
    const int64_t end = listedEnd(format, st);
    if (end == AV_NOPTS_VALUE)
        return;
    const int64_t listed = CommonRates::frameOf(end - firstTime, st->time_base, rate);
    if (listed > timeline.frames) {
        timeline.heldFrames = std::min(timeline.heldFrames, timeline.frames);
        timeline.frames = listed;
    }
}

} // namespace

ClipTimeline
ClipTimeline::of(AVFormatContext *format, int stream, int rateNum, int rateDen, const QString &path)
{
    ClipTimeline timeline;
    AVStream *st = format->streams[stream];
    const AVRational rate = CommonRates::nearest({rateNum, rateDen});
    timeline.rateNum = rate.num;
    timeline.rateDen = rate.den;
    auto setStart = [&timeline](const Start &start) {
        timeline.startTime = start.first;
        timeline.keyTime = start.keyMovedFrom;
    };

    // A MOV's or AVI's index lists every picture with its decoding time, which steps as evenly as the
    // pictures' own times do. Samples past the end of a cut-short file are listed but not held. An
    // AVI of MPEG-4 Part 2 whose index lists places without a picture of their own (chunks left empty,
    // or too small to hold a coded picture) or not every place its header counts is laid out by its
    // pictures' headers, read below (Mpeg4Pictures).
    const bool indexed
        = std::strstr(format->iformat->name, "mov") || !std::strcmp(format->iformat->name, "avi");
    // An AVI without an index, or that lost its end (and its index with it): the demuxer lists only
    // what it met so far. Its header's count of frames is what it claims, the pictures read what it
    // holds.
    const bool avi = !std::strcmp(format->iformat->name, "avi");
    const AviIndex aviIndex = avi ? AviIndex::of(path) : AviIndex {};
    const bool aviCut = aviIndex.cutShort;
    bool byHeaders = false;
    std::vector<int64_t> decodeTimes;
    std::vector<int64_t> lostTimes; // decoding times of the samples past the end
    if (indexed) {
        const int64_t fileSize = format->pb ? avio_size(format->pb) : -1;
        const int entries = avformat_index_get_entries_count(st);
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry *entry = avformat_index_get_entry(st, i);
            if (entry->flags & AVINDEX_DISCARD_FRAME)
                continue;
            decodeTimes.push_back(entry->timestamp);
            if (fileSize > 0 && entry->pos + entry->size > fileSize)
                lostTimes.push_back(entry->timestamp);
            byHeaders = byHeaders || entry->size <= Mpeg4Pictures::notCodedSize;
        }
        if (avi && (aviCut || !aviIndex.listed)) {
            decodeTimes.clear();
            lostTimes.clear();
        }
        const CommonRates::StepRate steps = CommonRates::commonest(decodeTimes, st->time_base, rate);
        const AVRational evenRate = steps.exact ? steps.rate : rate;
        byHeaders = Mpeg4Pictures::takes(format->iformat->name, st->codecpar)
                    && (byHeaders || int64_t(decodeTimes.size()) < st->nb_frames
                        || !CommonRates::isEven(decodeTimes, st->time_base, evenRate));
        if (!byHeaders && !decodeTimes.empty() && CommonRates::isEven(decodeTimes, st->time_base, evenRate)) {
            const Start start = startOf(format, stream, path);
            setStart(start);
            timeline.rateNum = evenRate.num;
            timeline.rateDen = evenRate.den;
            timeline.frames = int64_t(decodeTimes.size()) - start.before;
            timeline.heldFrames = timeline.frames - int64_t(lostTimes.size());
            return timeline;
        }
    }
    if (!byHeaders && decodeTimes.empty() && st->nb_frames > 0) {
        const Start start = startOf(format, stream, path);
        setStart(start);
        timeline.frames = timeline.heldFrames = st->nb_frames - start.before;
        return timeline;
    }

    // The pictures' own times, from their packets, and where the demuxer lost pictures (PictureLoss);
    // what it says while the container is probed counts as what it says while it is read.
    AVFormatContext *reader = ClipProbe::openHeaders(path);
    if (!reader)
        return timeline;
    auto reports = std::make_unique<DemuxerReports>(reader);
    if (avformat_find_stream_info(reader, nullptr) < 0) {
        reports.reset();
        avformat_close_input(&reader);
        return timeline;
    }
    PictureLoss loss;
    AVPacket *packet = av_packet_alloc();
    int64_t count = 0;
    int64_t untimed = 0; // pictures without times
    std::vector<int64_t> times;
    int64_t latest = INT64_MIN;
    int64_t end = AV_NOPTS_VALUE; // where the latest picture ends, when its packet says
    OrderCounts orderCounts(reader->streams[stream]->codecpar);
    ClipStart start(st->codecpar);
    // An AVI of MPEG-4 Part 2: its pictures as their headers lay them out (Mpeg4Pictures). Headers that
    // cannot be read leave the clip as its index lays it out (below).
    std::shared_ptr<Mpeg4Pictures> pictures;
    int64_t headKey = AV_NOPTS_VALUE; // its first keyframe, where pictures come before it (addHead)
    if (byHeaders)
        pictures = std::make_shared<Mpeg4Pictures>(
            st->codecpar, rate.num, rate.den, st->time_base.num, st->time_base.den);
    while (av_read_frame(reader, packet) >= 0) {
        if (packet->stream_index == stream && pictures) {
            pictures->add(packet);
            av_packet_unref(packet);
            continue;
        }
        if (packet->stream_index == stream)
            start.add(packet);
        if (packet->stream_index == stream && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            ++count;
            orderCounts.add(packet);
            loss.add(packet, reports->take());
            if (packet->pts == AV_NOPTS_VALUE) {
                ++untimed;
            } else {
                times.push_back(packet->pts);
                if (packet->pts > latest) {
                    latest = packet->pts;
                    end = packet->duration > 0 ? packet->pts + packet->duration : AV_NOPTS_VALUE;
                }
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    loss.finish(reports->take());
    reports.reset();
    avformat_close_input(&reader);
    if (pictures) {
        pictures->finish();
        if (pictures->readable() && !pictures->times().empty()) {
            timeline.pictures = pictures;
            count = int64_t(pictures->times().size());
            times = pictures->times();
            headKey = addHead(path, stream, *pictures, start);
        } else {
            untimed = 1; // the clip as its index lays it out
        }
    }
    // Pictures before the clip's first frame are not frames (ClipStart); those without times can only
    // be such pictures for the clip to be timed.
    int64_t first = start.firstShown();
    if (first == AV_NOPTS_VALUE)
        first = headKey;
    int64_t dropped = 0;
    if (untimed > 0 && untimed == start.untimedLeft()) {
        count -= untimed;
        dropped = untimed;
        untimed = 0;
    }
    const bool timed = untimed == 0;
    if (timed && int64_t(times.size()) == count)
        orderCounts.retime(times, timeline.decodedAt, timeline.shownAt);

    timeline.frames = timeline.heldFrames = count;
    if (!timed && first != AV_NOPTS_VALUE && decodeTimes.empty() && !timeline.pictures) {
        // Pictures left untimed: the timed ones before the clip's first frame are no frames all the same.
        const int64_t before = start.countBefore(first);
        if (before > 0) {
            timeline.frames = timeline.heldFrames = count - before;
            setStart({first, 0, AV_NOPTS_VALUE});
        }
    }
    if ((!timed || times.empty()) && !decodeTimes.empty()) {
        // Packets without times (an AVI with reordered pictures): the index's span, the pictures
        // timed by the decoder as it gives them.
        timeline.frames = std::max<int64_t>(
            int64_t(decodeTimes.size()),
            CommonRates::frameOf(decodeTimes.back() - decodeTimes.front(), st->time_base, rate) + 1);
        timeline.heldFrames = timeline.frames;
        if (!lostTimes.empty())
            timeline.heldFrames
                = CommonRates::frameOf(lostTimes.front() - decodeTimes.front(), st->time_base, rate);
    }
    if (!timed || times.empty())
        return timeline;
    std::sort(times.begin(), times.end());
    if (first != AV_NOPTS_VALUE) {
        const auto kept = std::lower_bound(times.begin(), times.end(), first);
        if (kept != times.end()) {
            dropped += kept - times.begin();
            count -= kept - times.begin();
            times.erase(times.begin(), kept);
            if (start.keyMovedFrom() != AV_NOPTS_VALUE) {
                // The keyframe's picture, shown at the start past its leading pictures.
                times.insert(times.begin(), first);
                --dropped;
                ++count;
            }
            timeline.frames = timeline.heldFrames = count;
            setStart({first, 0, start.keyMovedFrom()});
        }
    }
    // The first picture of an AVI of MPEG-4 Part 2 may lie after the container's start (Mpeg4Pictures).
    if (timeline.pictures && timeline.startTime == AV_NOPTS_VALUE && st->start_time != AV_NOPTS_VALUE
        && times.front() > st->start_time)
        timeline.startTime = times.front();
    const CommonRates::StepRate steps = CommonRates::commonest(times, st->time_base, rate);
    const AVRational evenRate = steps.exact ? steps.rate : rate;
    if (CommonRates::isEven(times, st->time_base, evenRate)) {
        timeline.rateNum = evenRate.num;
        timeline.rateDen = evenRate.den;
        if (timeline.pictures) {
            // Chunks listed past the end of a cut-short file: each held a picture at most.
            timeline.frames += int64_t(lostTimes.size());
            if (aviCut)
                timeline.frames = std::max(timeline.frames, st->nb_frames);
        } else if (!decodeTimes.empty()) { // counted as its index lists them, as above
            timeline.frames = int64_t(decodeTimes.size()) - dropped;
            timeline.heldFrames = timeline.frames - int64_t(lostTimes.size());
        }
        if (loss.reachesEnd())
            listPastLoss(timeline, format, st, evenRate, times.front());
        return timeline;
    }

    // Uneven: the clip runs at the rate most of its pictures run at.
    const AVRational clipRate = steps.rate;
    timeline.rateNum = clipRate.num;
    timeline.rateDen = clipRate.den;
    timeline.startFrames.reserve(times.size());
    for (const int64_t time : times)
        timeline.startFrames.push_back(CommonRates::frameOf(time - times.front(), st->time_base, clipRate));
    // The frames run to the end of the last picture: its packet's duration (no longer than the
    // longest step between two pictures), else one frame.
    int64_t longestStep = 0;
    for (size_t i = 1; i < times.size(); ++i)
        longestStep = std::max(longestStep, times[i] - times[i - 1]);
    if (end != AV_NOPTS_VALUE)
        end = std::min(end, times.back() + longestStep);
    const int64_t lastEnd = end != AV_NOPTS_VALUE && end > times.back()
                                ? CommonRates::frameOf(end - times.front(), st->time_base, clipRate)
                                : timeline.startFrames.back() + 1;
    timeline.frames = std::max(lastEnd, timeline.startFrames.back() + 1);
    timeline.heldFrames = timeline.frames;
    // A cut-short file: the frames from its first lost sample on are listed but never held.
    if (!lostTimes.empty()) {
        const int64_t firstLost
            = CommonRates::frameOf(lostTimes.front() - decodeTimes.front(), st->time_base, clipRate);
        const int64_t lastLost
            = CommonRates::frameOf(lostTimes.back() - decodeTimes.front(), st->time_base, clipRate);
        timeline.frames = std::max(timeline.frames, lastLost + 1);
        timeline.heldFrames = std::clamp<int64_t>(firstLost, 0, timeline.frames);
    }
    if (aviCut && st->nb_frames > timeline.frames)
        timeline.frames = st->nb_frames;
    timeline.losses = loss.lost(times, timeline.startFrames);
    if (loss.reachesEnd())
        listPastLoss(timeline, format, st, clipRate, times.front());
    timeline.times = std::move(times);
    return timeline;
}
