#pragma once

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

    // The number of frames the decoder will deliver. Containers with a full sample index (MOV, MP4)
    // give it without reading the pictures: samples the edit list drops and samples past the end of
    // a cut-short file are not counted. Other containers are counted packet by packet on a reader of
    // their own.
    static int64_t countFrames(AVFormatContext *format, int stream, const QString &path);
    // The frames a full sample index lists, those past the end of a cut-short file included (0 for
    // containers without one): more than countFrames when the file lost its end.
    static int64_t indexedFrames(AVFormatContext *format, int stream);

    // 0 progressive, 1 top field first, 2 bottom field first, from libavformat's field order.
    static int scanOf(int fieldOrder);
    // "ProRes 4444", "H.264", …: the codec as a short text for the clip's description.
    static QString codecText(const AVCodecParameters *par);
    // A rate as a short decimal: "25", "29.97", "23.976".
    static QString rateText(int num, int den);
};
