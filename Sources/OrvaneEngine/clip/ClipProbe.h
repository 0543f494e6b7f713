#pragma once

#include "clip/ClipTimeline.h"
#include "media/MediaSource.h"
#include "media/PictureTurn.h"

#include <QString>

#include <cstdint>
#include <optional>

struct AVCodecParameters;
struct AVFormatContext;
struct AVPacket;

// Opening a clip's container and describing the clip from what the container says, without decoding
// pictures. Stateless; any thread.
class ClipProbe
{
public:
    // A clip or still opened and described, for its reader (ClipSource) to take.
    struct Opened
    {
        AVFormatContext *format = nullptr; // the reader closes it
        // The first picture's packet where it was read to describe the clip (ProRes in MOV), for the
        // decoder to take first; null otherwise. The reader frees it.
        AVPacket *held = nullptr;
        int stream = -1; // the picture stream
        int audioStream = -1; // the sound stream, -1 when there is none to decode
        SourceInfo info;
        // A still's is empty, with no frame past its end.
        ClipTimeline timeline;
        // The first picture's time, from which an even clip's frames are counted.
        int64_t firstPts = 0;
        // How its pictures are turned to stand upright; `turnsOnlyConverted`: the decoder's own format
        // cannot be turned as it is.
        PictureTurn turn;
        bool turnsOnlyConverted = false;
    };
    // Opens `path` as a clip (`kind` "mov") or a still ("still"): the headers only, and the packets'
    // times where its timeline needs them (ClipTimeline). Throws CommandError naming the file when it
    // is no clip this engine can read, or lies outside the bounds of a source (SourceLimits).
    static Opened open(const QString &path, const QString &kind);

    // The container with its headers read (nullptr when libavformat cannot open it).
    static AVFormatContext *openHeaders(const QString &path);
    // Lets libavformat learn what the headers leave open; closes the container and returns false
    // when it cannot.
    static bool findStreamInfo(AVFormatContext *&format);
    // Both of the above.
    static AVFormatContext *openInput(const QString &path);

    // The first picture stream that is not a cover picture, or -1.
    static int pictureStream(AVFormatContext *format);
    // A ProRes picture says in its frame header whether it carries alpha (the low four bits of byte
    // 17 after the 8-byte frame preamble), so a MOV of ProRes needs no decoding to be described.
    // Nothing when the frame header's picture size disagrees with the container's (a damaged sample
    // description): the clip is then described by decoding, as other clips are.
    static bool isProResInMov(const AVFormatContext *format, int stream);
    static std::optional<bool> proResAlpha(const AVPacket *packet, int width, int height);

    // 0 progressive, 1 top field first, 2 bottom field first, from libavformat's field order.
    static int scanOf(int fieldOrder);
    // "ProRes 4444", "H.264", …: the codec as a short text for the clip's description.
    static QString codecText(const AVCodecParameters *par);
    // A rate as a short decimal: "25", "29.97", "23.976".
    static QString rateText(int num, int den);

private:
    // open() into `opened`, which holds what was opened when it throws.
    static void describe(Opened &opened, const QString &path, const QString &kind);
};
