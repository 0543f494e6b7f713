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
// B-pictures are packed.
//
// The clip's frames are the pictures the ffmpeg tool's decoder brings out, one frame each, in the
// order of their own times, with a frame for each not-coded picture it reads (the picture before,
// again); the not-coded pictures that only fill the place of a packed one are never read. A stream
// whose user data does not say it is packed holds each picture in the chunk of its place: the
// pictures, in the order of their own times, take their chunks' places, and an empty place (a picture
// dropped before encoding) shows the picture before again. The chunks
// are cut into one packet per picture, each with the time of its frame, which a decoder brings out
// with that time.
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
    int64_t m_lastDts = INT64_MIN;
    bool m_packed = false; // the user data says B-pictures are packed
    int64_t m_waiting = -1; // the piece that waits for the next chunk to be read, -1: none
    bool m_finished = false;
    bool m_readable = true;
};
