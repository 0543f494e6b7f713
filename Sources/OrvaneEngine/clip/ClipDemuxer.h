#pragma once

#include "clip/SeekPlan.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Mpeg4Pictures;
class PictureTimes;
struct AVFormatContext;
struct AVPacket;
struct AVStream;
struct ClipTimeline;

// A clip's container, read packet by packet for the clip's one decoder and moved to a keyframe for a
// seek. A picture packet comes with its picture's own time where the container gives another
// (ClipTimeline: decoding times given as the times pictures are shown, a first keyframe shown past its
// leading pictures), and a chunk of an AVI of MPEG-4 Part 2 comes as one packet per picture
// (Mpeg4Pictures). Where the keyframes lie is learnt from the container's index and the packets read
// (SeekPlan). Each move is told to the owner through `moved` before anything is read from the new
// place: what the decoder was sent before says nothing of what follows. Used by one thread at a time.
class ClipDemuxer
{
public:
    // Takes `format` and `held` (a picture packet already read, fed to the decoder first; may be
    // null). `timeline` gives up its retiming. `times` outlives the object.
    ClipDemuxer(AVFormatContext *format,
                AVPacket *held,
                int stream,
                const QString &path,
                ClipTimeline &timeline,
                const PictureTimes &times);
    ~ClipDemuxer();
    ClipDemuxer(const ClipDemuxer &) = delete;
    ClipDemuxer &operator=(const ClipDemuxer &) = delete;

    void onMoved(std::function<void()> moved) { m_moved = std::move(moved); }
    AVStream *stream() const;
    int streamIndex() const { return m_stream; }
    // Learns from the container's index whether it lists every packet it covers; once, before the
    // first seek.
    void readIndex();

    // The packet read last; its owner unrefs it once used.
    AVPacket *packet() const { return m_packet; }
    // The next packet into packet(), the one held first; false at the end of the file or when a read
    // fails.
    bool next();
    // Reads packets up to the next picture packet, into packet(); false at the end of the file.
    bool readPicture();
    // Keeps packet() for the decoder: next() gives it before any other.
    void hold();
    // The packet held, if any (empty when taken).
    const AVPacket *held() const { return m_held; }

    // Moves to the latest keyframe shown at or before picture `target` (> 0) and holds its packet.
    // False when the demuxer cannot seek, or finds no keyframe at or before the frame even from the
    // start.
    bool seekKeyframe(int64_t target);
    // Moves to the start of the file, before the picture stream's first packet, reading it again from
    // there when it cannot seek. Throws CommandError when it cannot be read again. A demuxer lands on
    // the last packet whose decoding time is at or before the time it is given, and a packet is decoded
    // before its picture is shown (by as many pictures as the decoder holds back, one for MPEG-2 even
    // without B-frames): the start is therefore sought by the first packet's decoding time, not by
    // the first picture's time, which would land past the first packet in a container that searches
    // the file by its times (TS, PS) and has no index to name that packet. Such a container is sought
    // by place when its first picture packet carries no time of its own (a PS stream copy's first
    // keyframe): no search by times lands before it.
    void seekToStart();
    // Moves to the last place at or before picture `index`'s time; false when it cannot seek.
    bool seekBefore(int64_t index);
    // Whether frame `index` is reached sooner by a seek than by decoding on from picture `current`,
    // `reach` frames ahead costing no more than a seek.
    bool worthSeeking(int64_t current, int64_t index, int64_t reach) const;
    // Moves made since the count was last reset, for the trace.
    int seeks() const { return m_seeks; }
    void resetCount() { m_seeks = 0; }

private:
    bool readPacket();
    void noteStart(const AVPacket *packet);
    void learnStart();
    bool landAt(int64_t ts);
    void moved();
    void dropCut();
    int64_t seekTime(int64_t index) const;
    SeekPlan::Index indexAt(int64_t index) const;

    AVFormatContext *m_format = nullptr;
    AVPacket *m_packet = nullptr;
    AVPacket *m_held = nullptr;
    int m_stream = -1;
    QString m_path;
    const PictureTimes &m_times;
    std::function<void()> m_moved;
    // The first frame's picture's time when pictures before it are not frames (AV_NOPTS_VALUE: none).
    int64_t m_clipStart = INT64_MIN;
    // The first keyframe's own time when its picture is shown at m_clipStart (ClipTimeline).
    int64_t m_keyTime = INT64_MIN;
    // The decoding time of the picture stream's first packet (AV_NOPTS_VALUE when it has none), taken
    // from the packets read before the demuxer first moved, which begin at the start of the file.
    std::optional<int64_t> m_startTime;
    bool m_startUntimed = false; // the first picture packet carries no time of its own
    bool m_hasMoved = false;
    // A clip whose container gives its pictures their decoding times: each packet's decoding time
    // (ascending) and its picture's own time (ClipTimeline::shownAt), empty otherwise.
    std::vector<int64_t> m_decodedAt;
    std::vector<int64_t> m_shownAt;
    // An AVI of MPEG-4 Part 2: its chunks are cut into pictures with their own times as they are read,
    // and the pictures of a chunk not read yet wait here.
    std::shared_ptr<const Mpeg4Pictures> m_pictures;
    std::deque<AVPacket *> m_cut;
    SeekPlan m_plan;
    bool m_indexListsAll = false; // the container's index lists pictures that are no keyframes
    // A seek landed on a picture that is no keyframe: the demuxer searches the file by its times (TS),
    // and its index names the places it landed on, not keyframes.
    bool m_landsBetweenKeys = false;
    int m_seeks = 0;
};
