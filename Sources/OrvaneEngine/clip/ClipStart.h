#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class PacketParser;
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
// picture after it is shown before and that is not followed by a B-picture (almost every clip), and
// otherwise by decoding the head. A damaged first keyframe is never passed over: the start is at the
// latest that keyframe's time, so its damage is found where the clip is decoded. A first keyframe that
// is an H.264 recovery point (RecoveryPoint: a recording of a stream refreshed by stripes, which has
// no IDR picture after its first) starts the clip where the decoder is whole again, at the first
// picture it gives out: the head then reaches past the recovery point.
//
// The leading pictures are no frames wherever their times put them. A MOV or MP4 written without an
// edit list may give them times after the keyframe's, behind a hole, the keyframe keeping its own: the
// keyframe is then shown one step before the first picture that comes out after it, past them.
//
// A first keyframe whose packet carries no time (a PS stream copy leaves its reference pictures so,
// and gives the leading pictures after it made-up times just past the keyframe's decoding time) lies
// where the decoder gives it out, as the ffmpeg tool takes it, when pictures after it carry times:
// the timed pictures before it are not frames. Without a timed picture nothing can be told.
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
    // The first keyframe's own time when it is shown at firstShown() instead (its leading pictures
    // lie after it); AV_NOPTS_VALUE when it keeps its time.
    int64_t keyMovedFrom() const { return m_keyMovedFrom; }
    // How many of the head's timed pictures lie before `time` (those that are not frames), a moved
    // keyframe not counted.
    int64_t countBefore(int64_t time) const;
    // How many of the head's pictures without times never come out (after firstShown()): all of
    // them when none does, else none is counted out.
    int64_t untimedLeft() const { return m_untimedLeft; }

private:
    struct Decoded
    {
        int64_t first = INT64_MIN; // the first picture that came out, or AV_NOPTS_VALUE
        bool untimedShown = false; // a picture without a time came out
        std::set<int64_t> shown; // the times of the pictures that came out
    };
    Decoded decodeHead() const;
    bool isBPicture(const AVPacket *packet);
    void moveKeyPastLeading(const std::set<int64_t> &shown);

    const AVCodecParameters *m_par;
    std::vector<AVPacket *> m_head;
    int64_t m_keyTime;
    int m_afterKey = 0; // packets taken after the first keyframe
    int64_t m_untimed = 0; // pictures in the head without times
    int64_t m_untimedLeft = 0;
    int64_t m_first;
    int64_t m_keyMovedFrom;
    // The picture decoded right after the keyframe is a B-picture: it may be one of the keyframe's
    // leading pictures, which the head's times alone may not tell.
    bool m_leadsWithB = false;
    // The first keyframe is a recovery point that lies this many frames on (RecoveryPoint).
    std::optional<int> m_recovery;
    std::unique_ptr<PacketParser> m_parser;
    bool m_keySeen = false;
    bool m_unknown = false;
    bool m_found = false;
    bool m_full = false;
};
