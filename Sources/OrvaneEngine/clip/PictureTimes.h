#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <vector>

// Where a clip's pictures lie on its timeline (ClipTimeline): the frame each picture starts on and
// its time in the stream's time base. A picture's number is its place in time order. In an even clip
// picture k is frame k, lying k frame times after the first picture's time, which the first picture
// decoded may still move (a decoder that holds pictures back gives them the times of later packets);
// in an uneven one the pictures' own times are listed, with the frame each starts on. Used by one
// thread at a time.
class PictureTimes
{
public:
    PictureTimes() = default;
    // `times` and `startFrames` as ClipTimeline gives them (both empty for an even clip).
    PictureTimes(AVRational timeBase,
                 AVRational frameTime,
                 int64_t firstPts,
                 std::vector<int64_t> times,
                 std::vector<int64_t> startFrames);

    // The first picture's time, from which an even clip's frames are counted.
    int64_t firstPts() const { return m_firstPts; }
    void setFirstPts(int64_t pts) { m_firstPts = pts; }

    // Whether picture k is frame k (no picture times are listed).
    bool even() const { return m_times.empty(); }
    // The picture at `pts`: in an even clip the frame it lies on, in an uneven one the picture of that
    // time (the nearest; -1 before the first).
    int64_t indexOfTime(int64_t pts) const;
    // Where picture `index` lies, in the stream's time base.
    int64_t timeOf(int64_t index) const;
    // Whether picture `index` of an uneven clip has the time of the picture before it.
    bool sharesTime(int64_t index) const;
    // The picture that a decoder gives out at `pts` (AV_NOPTS_VALUE: untimed) after picture `previous`
    // (-1: none since it started): pictures that share a time come out in turn, the first first, and
    // in decoding order a picture never comes before the one given out before it.
    int64_t cameOutAs(int64_t pts, int64_t previous) const;
    // The picture that frame `frame` shows: the last one to start on or before it.
    int64_t pictureAt(int64_t frame) const;
    // The frame picture `picture` starts on; -1 when the clip has no such picture. `frames`: the
    // clip's frames, one picture each in an even clip.
    int64_t frameOf(int64_t picture, int64_t frames) const;

private:
    AVRational m_timeBase {1, 1};
    AVRational m_frameTime {1, 25};
    int64_t m_firstPts = 0;
    // An uneven clip's pictures: their times, ascending, and the frame each starts on (empty when even).
    std::vector<int64_t> m_times;
    std::vector<int64_t> m_startFrames;
};
