#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

// Finding the picture of a frame in a clip: whether to decode on from the picture held or to seek to
// the keyframe nearest before the frame, and how far back a seek aims when where it landed does not
// give the frame whole. Frames here are pictures in time order.
//
// What is known of the keyframes comes from two sides: the container's index, and the picture packets
// read since the demuxer last moved. A full index lists every packet, so a keyframe it does not name
// is not there; other containers (MKV before its cues are read, TS, and any without an index) name only
// the keyframes read so far. Past what was read nothing is known: a frame is sought there when decoding
// on to it would cost more than a seek can waste (the pictures from the latest keyframe known).
class SeekPlan
{
public:
    // What the container's index tells about a frame.
    struct Index
    {
        // The latest keyframe it names at or before the frame, if any.
        std::optional<int64_t> keyAtOrBefore;
        // It lists every packet up to the frame, not only keyframes met so far.
        bool full = false;
    };

    // The demuxer was moved: what was read before says nothing of what follows.
    void restart();
    // A picture packet was read (in decoding order) since the last restart.
    void noteRead(int64_t picture, bool key);

    // Whether frame `target`, after the picture `current` is held, is reached sooner by a seek than by
    // decoding on. `reach`: frames ahead that cost no more to decode through than a seek (pictures a
    // frame-threaded decoder has in the works). `atTarget` and `atNext`: the index at `target` and at
    // the picture after `current`.
    bool worthSeeking(
        int64_t current, int64_t target, int64_t reach, const Index &atTarget, const Index &atNext) const;

    // The frame a seek for `target` aims at, `backoff` frames earlier, never before the first.
    static int64_t aim(int64_t target, int64_t backoff);
    // The back-off after a seek landed past the frame or on a picture that is no keyframe.
    static int64_t widened(int64_t backoff);
    // The back-off after pictures were passed over, lacking what came before the place a seek that
    // aimed at `aimed` took.
    static int64_t fromFurtherBack(int64_t target, int64_t aimed);

    // A seek for picture `target` found the keyframe at or before it at picture `key`.
    void noteKeyFound(int64_t target, int64_t key);
    // How far before a frame a demuxer that lands between keyframes is first sent to find the keyframe
    // at or before the frame by reading on: the widest stretch known to run without a keyframe (from one
    // keyframe read to the next, or from a frame sought back to its keyframe), with room for the
    // pictures decoded ahead of their turn. 0 while none is known. Kept when the demuxer moves.
    int64_t reachBack() const;

private:
    // The pictures read since the last restart span m_readFrom to m_readReach (-1 when none was read).
    int64_t m_readFrom = -1;
    int64_t m_readReach = -1;
    // Keyframes among them. Packets are read just ahead of decoding, so only the latest few matter; a
    // clip whose pictures all stand alone keeps that many.
    static constexpr size_t keysKept = 256;
    std::set<int64_t> m_keysRead;
    int64_t m_keySpan = 0; // the widest stretch known from a keyframe to the next picture that is one
    // Pictures a decoder may take ahead of their turn (reordering depth of H.264 and HEVC).
    static constexpr int64_t reordered = 16;
};
