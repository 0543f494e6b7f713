#pragma once

#include "clip/PictureLoss.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class Mpeg4Pictures;
struct AVFormatContext;

// A clip's frames: its pictures laid on a timeline at the clip's rate from their own times, the way
// the ffmpeg tool's rate conversion lays them. Frame k lies k frame times after the first picture
// and shows the last picture whose time, rounded to the nearest frame, is not after it; the frames
// run to the end of the last picture. The clip's rate is the common rate most of its pictures run
// at (a container's average rate, or its rate rounded to its time base, is that rate exactly); a
// clip that runs steadily at a rate of its own, one picture on each frame, keeps the rate its
// container gives. An even clip (each picture on the next frame at its rate, the common case) has a
// frame for each picture; an uneven one repeats a picture where its times leave a gap, and where
// two pictures fall on one frame shows the later.
// Pictures before the clip's first picture that decodes (ClipStart) are not frames, also in a clip
// that leaves some of its pictures untimed (a PS stream copy).
// Made on any thread.
struct ClipTimeline
{
    int rateNum = 25;
    int rateDen = 1;
    int64_t frames = 0;
    // The time of the first frame's picture when the clip's pictures start later than its container:
    // pictures before it are not frames (a clip cut at an open group of pictures, or from the middle
    // of a stream), or the first picture itself lies after the container's start (an AVI of MPEG-4
    // Part 2 whose first chunk its muxer put at the first place); AV_NOPTS_VALUE otherwise. The
    // clip's sound starts there.
    int64_t startTime = INT64_MIN;
    // The first keyframe's own time when its picture is shown at startTime instead (its leading
    // pictures lie after it, ClipStart); AV_NOPTS_VALUE otherwise. Its packet is given startTime.
    int64_t keyTime = INT64_MIN;
    // Frames before the first one whose picture lies past the end of a cut-short file, or past a loss
    // that took the clip's end (frames when the file is whole): those frames are listed but can never
    // be decoded.
    int64_t heldFrames = 0;
    // What the demuxer lost in the middle of the clip (PictureLoss): frames that can never be decoded,
    // and those decoded after them up to the next keyframe.
    std::vector<PictureLoss::Lost> losses;
    // An uneven clip's pictures: their times in the stream's time base, ascending, and the frame
    // each one starts on. Empty for an even clip, whose picture k is frame k.
    std::vector<int64_t> times;
    std::vector<int64_t> startFrames;
    // A clip whose container gives each picture its decoding time as the time it is shown (an MXF
    // file of H.264 with B-frames whose index holds no reordering): its pictures' own times, as
    // their order counts put them. `shownAt[i]` is the time of the picture whose packet has the
    // decoding time `decodedAt[i]` (ascending). Empty when the container's times are the pictures'.
    std::vector<int64_t> decodedAt;
    std::vector<int64_t> shownAt;
    // An AVI of MPEG-4 Part 2 whose pictures' headers were read: its chunks are cut into pictures
    // with their own times before they are decoded. Null otherwise.
    std::shared_ptr<const Mpeg4Pictures> pictures;

    // Containers with a full sample index (MOV, MP4, AVI) give an even clip's timeline without reading
    // the pictures: samples the edit list drops are not counted. Other containers, and uneven ones, are
    // read packet by packet on a reader of their own (packets only, no decoding). A clip whose
    // packets carry no times is taken as even.
    static ClipTimeline
    of(AVFormatContext *format, int stream, int rateNum, int rateDen, const QString &path);
};
