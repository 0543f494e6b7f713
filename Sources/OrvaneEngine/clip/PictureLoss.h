#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct AVPacket;

// Which frames of a clip had pictures its container lost, from where its demuxer reported a loss
// (DemuxerReports) and the picture packets it read around it.
//
// A loss lies between the last picture packet before its place and the first after it, in file order
// (which is decoding order). The pictures lost there are shown near those around them: after the
// keyframe decoded last before the loss, and before the first keyframe after it or the pictures
// decoded up to it. Where the clip's times leave a gap in that stretch, the frames of the gap had
// pictures the container lost; a gap elsewhere is the clip's own (a dropped frame, a pause), and a
// report of a healthy file, which leaves no gap, loses nothing. The first picture after a loss is
// shown after the pictures lost before it; where its time lies before the gap instead, the time is
// the demuxer's guess (an Ogg page read after a lost one gives its first packet the time after the
// last one read), and its frame shows a picture out of its place: that frame is lost too. The
// pictures decoded after a loss that lost pictures, up to the next keyframe, may be made from those
// pictures. A loss that no picture packet follows took the clip's end with it. Packets without a place
// in the file, or without a time, tie nothing.
// Owned by one reader; any thread.
class PictureLoss
{
public:
    // The next picture packet of the clip, in file order, read after the reports at `places` (byte
    // offsets) were made.
    void add(const AVPacket *packet, const std::vector<int64_t> &places);
    // After the last packet: the reports at `places` were made since the last one was read.
    void finish(const std::vector<int64_t> &places);

    // Whether a loss took the clip's end: no picture packet was read after it.
    bool reachesEnd() const { return m_reachesEnd; }
    // A loss in the middle of the clip that lost pictures, in frames.
    struct Lost
    {
        std::vector<std::pair<int64_t, int64_t>> frames; // the frames lost, as ranges [first, end)
        std::vector<int64_t> dependent; // the frames decoded after it up to the next keyframe, ascending
    };
    // The losses that lost pictures: the gaps of `times` (the clip's pictures' times, ascending) that
    // lie where a loss was, `startFrames` giving the frame each picture starts on.
    std::vector<Lost> lost(const std::vector<int64_t> &times, const std::vector<int64_t> &startFrames) const;

private:
    void note(const std::vector<int64_t> &places);

    // Where pictures may have been lost, in the stream's times: the gaps between `from` and `to` count.
    struct Stretch
    {
        int64_t from = INT64_MIN;
        int64_t to = INT64_MAX;
        int64_t firstAfter = INT64_MIN; // the time of the first picture read after the loss
        std::vector<int64_t> after; // the times of the pictures read after it up to the next keyframe
    };
    std::vector<Stretch> m_stretches;
    bool m_open = false; // the last stretch waits for the first keyframe after its loss
    std::vector<int64_t> m_pending; // places of reports not tied yet, ascending
    int64_t m_sinceKey = INT64_MAX; // the earliest time since the last keyframe read
    bool m_reachesEnd = false;
};
