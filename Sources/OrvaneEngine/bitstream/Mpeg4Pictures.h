#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct AVCodecParameters;
struct AVPacket;

// The pictures of an AVI of MPEG-4 Part 2 as their headers tell, without decoding.
//
// An AVI keeps no times of its own: a chunk's time is its place in the file. Encoders of the DivX and
// Xvid kind pack a B-picture into the chunk of the picture decoded before it, fill the place it leaves
// with a picture that is not coded, and leave a chunk empty for each further picture they hold back.
// A decoder fed such chunks brings its pictures out with the times of whichever chunks they came out
// on: holes stand where a chunk was empty, pictures lie a frame or more from their places, and the
// places of the pictures an encoder never gave back are listed at the end. The headers tell what the
// chunks hold: each picture's own time (whole seconds counted on from the pictures decoded before it,
// and a tick within the second), whether it is coded, and, in user data, whether the stream's
// B-pictures are packed. A coded picture that others may refer to is shown after every picture
// decoded before it: where its own time does not lie after theirs, the times start anew (clips joined
// end to end), and from it on they count on from a frame after the latest.
//
// The clip's frames are the pictures the ffmpeg tool's decoder brings out, one frame each, in the
// order of their own times, with a frame for each not-coded picture it reads (the picture before,
// again); the not-coded pictures that only fill the place of a packed one are never read. A stream
// whose user data does not say it is packed (the tool's own encoder, or packed B-pictures unpacked by
// its mpeg4_unpack_bframes, which clears that flag) holds one picture in a chunk, and its pictures lie
// as many frames apart as their own times tell, in steps of the time most of them follow the one
// before by: a picture dropped before encoding leaves its frame to the picture before, while a place
// left empty only to hold pictures back, or by the sound's start, is no frame. A gap in own times
// before the last picture is closed: it is the B-pictures an encoder held back at the end and never
// gave out, which are no frames, as a packed one in the last chunk is none. Own times that span more
// frames than the chunks have places (a group's time code that jumps) are not the pictures' places:
// the pictures then take their chunks' places in the order of their own times.
//
// Where the pictures lie: an encoder gives out no picture before it was given it, so a picture lies
// no later than its chunk's place, and the pictures lie as late as that allows (the one given out at
// once lies at its place). The first chunk is not held to that: a muxer writes a stream's first chunk
// at the first place whatever its time, and a stream copy cut from the middle of a file begins with
// its keyframe there, the places up to the chunks after it left empty. Instead the first coded
// picture of the first chunk lies no earlier than its place, which also holds the pictures where the
// chunks carry their decoding times (the tool's own encoder: a picture decoded ahead of the B-pictures
// shown before it lies after its chunk's place). The sound starts with the first frame
// (ClipTimeline::startTime).
//
// The chunks are cut into one packet per picture, each with the time of its frame, which a decoder
// brings out with that time.
//
// Filled once, chunk by chunk in file order (add, then finish), by the reader that opens the clip;
// then only read (cut), from any thread.
class Mpeg4Pictures
{
public:
    // Whether a stream of the container named `formatName` may be read this way.
    static bool takes(const char *formatName, const AVCodecParameters *par);
    // A chunk of this many bytes or fewer holds no coded picture: a not-coded picture's header.
    static constexpr int notCodedSize = 19;

    // Frames run at rateNum / rateDen per second; times are in the stream's time base, timeBaseNum /
    // timeBaseDen seconds.
    Mpeg4Pictures(const AVCodecParameters *par, int rateNum, int rateDen, int timeBaseNum, int timeBaseDen);

    // The stream's next chunk in file order.
    void add(const AVPacket *packet);
    // After the last chunk: lays the pictures on their frames.
    void finish();
    // False when a header could not be read (no layer header before the first picture, a marker bit
    // out of place, chunks that share a place): the pictures are then not known, and cut() leaves
    // chunks as they are.
    bool readable() const { return m_readable; }
    // The times of the frames that have a picture of their own, in file order.
    const std::vector<int64_t> &times() const { return m_times; }

    // The packets that stand for an added chunk, appended to `out` (owned by the caller): one for each
    // picture the decoder reads, in the chunk's order, with the time of its frame, a keyframe only
    // where it is a coded I-picture, the headers before the first picture kept with it, and the packed
    // flag cleared, so that a decoder keeps no picture back. A picture that is not coded gives a packet
    // of no time marked AV_PKT_FLAG_DISCARD: it is decoded, for what its header tells the decoder, and
    // gives no picture. A chunk that was not added comes back as it is.
    void cut(const AVPacket *packet, std::deque<AVPacket *> &out) const;

private:
    struct Vop
    {
        bool coded = false;
        bool intra = false;
        int64_t ticks = 0; // its own time in ticks of the layer's resolution
    };
    static size_t packedFlag(const uint8_t *data, size_t size, bool &packed);
    bool readLayer(const uint8_t *header, size_t size);
    void readGroup(const uint8_t *header, size_t size);
    bool readVop(const uint8_t *header, size_t size, Vop &vop);
    int64_t frameTime(int64_t frames) const;
    // The frame of each of `pieces` (read pictures, in the order of their own times), counted from
    // the first.
    std::vector<int64_t> frameOffsets(const std::vector<size_t> &pieces) const;
    // The time of the first of `pieces`, each of which lies `offsets` frames after it.
    int64_t firstTime(const std::vector<size_t> &pieces, const std::vector<int64_t> &offsets) const;

    struct Piece
    {
        int64_t dts = 0; // the chunk's
        uint32_t offset = 0;
        uint32_t size = 0;
        int64_t ticks = 0;
        int64_t time = 0; // its frame's, once finished; AV_NOPTS_VALUE for a picture that is not coded
        bool picture = false; // it holds a picture header (a chunk of headers alone does not)
        bool coded = false;
        bool key = false;
        bool read = false; // the decoder reads it
        uint32_t flagAt = 0; // where the user data's packed flag lies in the chunk, 0: none
    };
    std::vector<Piece> m_pieces; // by chunk, in file order
    std::vector<int64_t> m_times;
    int m_rateNum = 25;
    int m_rateDen = 1;
    int m_timeBaseNum = 1;
    int m_timeBaseDen = 25;
    int m_resolution = 0; // ticks in a second; 0 until a layer header was read
    int m_incrementBits = 0;
    // The whole seconds of the latest picture read that is no B-picture, and of the one before it: a
    // B-picture's seconds count on from the latter.
    int64_t m_seconds = 0;
    int64_t m_secondsBefore = 0;
    int64_t m_latestTicks = INT64_MIN; // the latest own time read so far
    int64_t m_restart = 0; // added to own times read since they started anew
    int64_t m_lastDts = INT64_MIN;
    bool m_packed = false; // the user data says B-pictures are packed
    int64_t m_waiting = -1; // the piece that waits for the next chunk to be read, -1: none
    bool m_finished = false;
    bool m_readable = true;
};
