#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// Tells which pictures a decoder found damaged when the decoder itself gives them out unmarked.
//
// Decoders meet damage in two ways that the picture's own flags do not show. JPEG pictures (stills and
// MJPEG clips) stand alone, one per packet: their decoder is told to fail such a picture instead of
// giving out what it could make of it, so the picture never comes out and is missed like any packet
// that gave no picture; a picture whose end is lost (its end marker missing) it gives out all the
// same, and says so in the libraries' log. HEVC, H.264, MPEG-4 Part 2 and VP9 pictures refer to others
// and come out in another order: their decoders say what they met in the log and give the picture out
// all the same, so their reports are collected here and tied to the picture they were made for. Every
// error of the HEVC and VP9 decoders counts (a VP9 packet that holds a hidden picture and a shown one
// gives out only the shown one, which carries the hidden one's damage). The H.264 and MPEG-4 decoders
// mark a picture whose damage they concealed, but a frame-threaded decoder may give the picture out
// before it is marked; and the H.264 decoder also reports errors for healthy streams (references
// missing after a seek, sloppy encoders). Of theirs only the reports that macroblocks of the picture
// could not be decoded, or were concealed, count. The DV decoder conceals the blocks it cannot read
// and gives the picture out unmarked, saying so in the log: those reports count too.
//
// The tie: each packet sent through send() gets the next number, which the decoder passes on to the
// picture it makes of the packet (in the packet's opaque value where the libraries copy it to the
// picture, else in the decoder's reordered_opaque). A frame-threaded decoder hands each of its threads
// a copy of the context; a report takes the number of the packet that context decodes when the report
// is written: the context's reordered_opaque, and where contexts hold none (libavcodec 61 on), the
// number of the picture the context last took a buffer for, so that a report written before its
// picture took one (a header that cannot be read) falls on the picture that context made before, in
// the same damaged stream. A report made while the decoder starts, or by a context that holds no
// number, belongs to no picture and is dropped, so it never fails a healthy picture.
//
// Every decoder set up here has its packets numbered so, whatever its codec: a picture's number tells
// where it came in decoding order (number()), which is how the pictures decoded from a damaged one are
// told (InheritedDamage).
//
// Reports arrive on the decoder's threads; the object is otherwise used by one thread at a time. The
// decoders it was set up for must be freed before it.
class DecoderReports
{
public:
    DecoderReports() = default;
    ~DecoderReports();
    DecoderReports(const DecoderReports &) = delete;
    DecoderReports &operator=(const DecoderReports &) = delete;

    // Sets up a decoder of a clip's pictures before it is opened, as its codec needs.
    void setUp(AVCodecContext *decoder);
    // avcodec_send_packet, the packet numbered for its picture's reports.
    int send(AVCodecContext *decoder, AVPacket *packet);
    // True when the decoder reported an error while it made `frame`.
    bool reported(const AVFrame *frame) const;
    // The number the next packet sent will get.
    int64_t nextNumber() const { return m_next; }
    // The number of the packet `frame` was made of; negative when it carries none.
    static int64_t number(const AVFrame *frame);

private:
    static void heard(void *context, int level, const char *format);
    static int takeBuffer(AVCodecContext *context, AVFrame *frame, int flags);
    void noteFrom(const AVCodecContext *context);

    static constexpr int64_t noPacket = -1;
    static constexpr size_t kept = 256; // reports of pictures long gone are forgotten
    mutable std::mutex m_mutex;
    std::set<int64_t> m_reported;
    // Where contexts hold no number: the picture each context last took a buffer for.
    std::map<const AVCodecContext *, int64_t> m_making;
    int64_t m_next = 0;
    bool m_watched = false;
};
