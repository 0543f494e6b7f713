#pragma once

#include <cstdint>
#include <vector>

struct AVCodecParameters;
struct AVPacket;

// Where a clip's frames begin. A clip cut from a stream (a stream copy, a recording that starts
// mid-stream) may begin with pictures that no decoder gives out: those before the stream's first
// keyframe, and the leading pictures of its first open group of pictures, which refer to pictures
// before the cut. They are not frames of the clip, and not damage: the clip starts at the first
// picture that decodes, as the ffmpeg tool starts it.
//
// The head of the picture stream is collected packet by packet (add() until it is full()); the clip's
// start is then found from the packets' times alone where the first packet is a keyframe that no
// picture after it is shown before (almost every clip), and otherwise by decoding the head until its
// first picture comes out. A damaged first keyframe is never passed over: the start is at the latest
// that keyframe's time, so its damage is found where the clip is decoded.
class ClipStart
{
public:
    explicit ClipStart(const AVCodecParameters *par);
    ~ClipStart();
    ClipStart(const ClipStart &) = delete;
    ClipStart &operator=(const ClipStart &) = delete;

    // The next packet of the picture stream, in file order.
    void add(const AVPacket *packet);
    // True once the head holds all that decides the start.
    bool full() const { return m_full; }
    // The time of the clip's first frame: pictures shown before it are not frames. AV_NOPTS_VALUE
    // when every picture is a frame, or when the packets carry no times to tell. Decodes at most once.
    int64_t firstShown();
    // How many of the head's timed pictures lie before `time` (those that are not frames).
    int64_t countBefore(int64_t time) const;
    // How many of the head's pictures without times never come out (after firstShown()): all of
    // them when none does, else none is counted out.
    int64_t untimedLeft() const { return m_untimedLeft; }

private:
    int64_t decodeHead(bool &untimedShown) const;

    const AVCodecParameters *m_par;
    std::vector<AVPacket *> m_head;
    int64_t m_keyTime;
    int m_afterKey = 0; // packets taken after the first keyframe
    int64_t m_untimed = 0; // pictures in the head without times
    int64_t m_untimedLeft = 0;
    int64_t m_first;
    bool m_unknown = false;
    bool m_found = false;
    bool m_full = false;
};
