#pragma once

#include "media/FrameUndecodable.h"
#include "media/PixelOrder.h"
#include "media/PixelShape.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One opened source of pictures (and maybe sound): a clip libavformat reads (MOV and others), a TGA
// sequence or lone TGA, a PNG/JPEG still, or an SWS/EIF clip. Used by the conversion (frames in order)
// and by the player (frames in any order, straight into the shared frame buffer). One object is used
// by one thread at a time; separate objects are independent.
struct SourceInfo
{
    QString kind; // "mov" (anything libavformat decodes), "tga", "still", "sws", "eif"
    QString name; // display name (file name, or the sequence's name)
    QString path; // what was opened (for a sequence: its first frame)
    int width = 0; // the pictures readFrame gives, upright, as they are stored
    int height = 0;
    // The shape of those pictures' pixels as shown: square except where a clip says otherwise.
    PixelShape pixelShape;
    // Frames readFrame takes (exact count): a clip's are those of its timeline at its rate, of which a
    // clip that lost its end cannot deliver the last.
    int64_t frames = 0;
    int rateNum = 25; // the source's own frame rate; 25/1 for TGA and stills
    int rateDen = 1;
    int scan = 0; // 0 progressive, 1 interlaced top field first, 2 interlaced bottom field first
    bool hasKey = false;
    bool hasAudio = false;
    QString detail; // short description, e.g. "ProRes 4444 · 1920×1080 · 25 fps"

    double fps() const { return double(rateNum) / double(rateDen); }
};

struct AVFrame;

class MediaSource
{
public:
    virtual ~MediaSource() = default;

    // Opens any supported source; throws CommandError with a one-line reason naming the file.
    // A TGA that belongs to a sequence opens the whole sequence; a folder opens what it holds.
    static std::unique_ptr<MediaSource> open(const QString &path);
    // Whether files of this extension (without its dot, any case) are movie files, read as clips.
    static bool isClipExtension(const QString &extension);

    virtual const SourceInfo &info() const = 0;
    // The frames before the first one that lies past the end of a store clip that was cut short (an
    // interrupted copy): the frames from there on can never be read. info().frames otherwise.
    virtual int64_t heldFrames() const { return info().frames; }

    // Writes frame `index` (clamped to 0 … frames − 1) as 8-bit R, G, B, A (straight alpha, A = 255
    // without a key), top row first, into dst whose rows are `stride` bytes apart. Sequential calls
    // decode forward without seeking. Throws FrameUndecodable when that frame's picture is damaged or
    // missing (never another picture in its place), CommandError for other failures.
    virtual void readFrame(int64_t index, uint8_t *dst, int64_t stride) = 0;
    // Like readFrame, into a packed picture in `order` (rows width × bytesPerPixel(order) bytes apart).
    // Sources whose pictures come out of a converter make that order directly; others reorder the
    // pixels once read.
    virtual void readFrameAs(int64_t index, PixelOrder order, uint8_t *dst);
    // True when the source's pictures come from a decoder, which decodedFrame gives as they are.
    virtual bool decodes() const { return false; }
    // Frame `index` (clamped) as the decoder made it, in its own format: a new reference the caller
    // frees with av_frame_free. Only for sources that decodes(); may be of another size than info()
    // says when the clip's pictures change size. Throws as readFrame does.
    virtual AVFrame *decodedFrame(int64_t index) { return nullptr; }
    // True when the pictures readFrame gives are the decoder's turned or mirrored to stand upright (a
    // clip's display rotation, a JPEG's EXIF orientation) only once converted: decodedFrame's then do
    // not stand as shown. A source whose decoded pictures are turned as they are gives them upright.
    virtual bool turnsPictures() const { return false; }
    // Asks a source that decodes to share each picture between the cores where its codec allows,
    // rather than decode several pictures at once: for a reader whose pictures are converted on other
    // threads (a conversion), where it decodes fastest. Call before the first frame is read.
    virtual void shareEachPicture() { }
    // For a reader that asked for its frames in rising order, passing some over (a change of rate), and
    // is done: the frames it was given whose pictures were decoded from a damaged picture of a frame it
    // passed over (dependent()), and that damaged frame, each as the error readFrame would have
    // thrown. They carry the damage though the decoder marked none of them. Decodes on as far as the
    // pictures given may refer to. Empty for sources whose pictures stand alone.
    virtual std::vector<FrameUndecodable> passedOverDamage() { return {}; }

    // Streams the whole sound as interleaved signed 16-bit stereo at 48 kHz, in chunks, from the start.
    // `sink` gets (samples, sampleFrames) and returns false to stop early. Does nothing without sound.
    virtual void readAudio(const std::function<bool(const int16_t *samples, int64_t sampleFrames)> &sink) = 0;
};
