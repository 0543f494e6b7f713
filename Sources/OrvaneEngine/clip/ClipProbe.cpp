/*
 * Opens a clip or still with libavformat and fills an Opened record that describes it, without
 * decoding any picture. open() runs describe() and, if it throws, frees whatever describe() has
 * already put into the record. describe() reads only the headers, except for ProRes in MOV: there
 * it reads the first picture packet to learn about alpha and keeps that packet for the decoder.
 * Other files are reopened if needed and probed with avformat_find_stream_info. Then, in order, it
 * checks the stream, codec and size, and sets the turn, pixel shape, rate, timeline, audio and a
 * one-line description. Each check throws CommandError naming the file.
 */
#include "ClipProbe.h"

#include "core/CommandError.h"
#include "media/SourceLimits.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

ClipProbe::Opened ClipProbe::open(const QString &path, const QString &kind)
{
    // describe() fills this record in place, so handles it opened before throwing can still be
    // reached in the catch block below.
    Opened opened;
    // A file refused once it is open keeps nothing open.
    try {
        describe(opened, path, kind);
    } catch (...) {
        // Both calls accept a handle that is already null, so a packet or container that
        // describe() never set or already released is skipped.
        av_packet_free(&opened.held);
        avformat_close_input(&opened.format);
        throw;
    }
    return opened;
}

void ClipProbe::describe(Opened &opened, const QString &path, const QString &kind)
{
    const QString fileName = QFileInfo(path).fileName();
    // fail always throws, so the code after each call to it runs only when that check passed.
    auto fail = [&fileName](const QString &reason) {
        throw CommandError(QStringLiteral("%1 %2.").arg(fileName, reason));
    };
    SourceInfo &info = opened.info;
    // These are references into `opened`, so every handle assigned here is one that open() can
    // release on a throw.
    AVFormatContext *&format = opened.format;
    AVPacket *&pending = opened.held;
    int &stream = opened.stream;
    info.kind = kind;
    info.name = fileName;
    info.path = QFileInfo(path).absoluteFilePath();
    // Checked before opening, so a missing path gets its own message instead of the generic
    // refusal.
    if (!QFileInfo(path).isFile())
        throw CommandError(QStringLiteral("Could not read %1: No such file or directory.").arg(fileName));
    format = openHeaders(path);
    if (!format)
        fail(QStringLiteral("is not a clip this engine can read"));
    // Only the headers are read: MOV holds everything but ProRes's alpha, which the first picture's
    // header gives (that packet is kept for the decoder). Other containers are probed by libavformat.
    std::optional<bool> alpha;
    stream = pictureStream(format);
    if (stream >= 0 && isProResInMov(format, stream)) {
        pending = av_packet_alloc();
        // Packets of other streams are discarded until the picture stream's first packet arrives.
        // If reading ends first, alpha stays empty and `pending` stays allocated, which sends the
        // code down the reopen path below.
        while (av_read_frame(format, pending) >= 0) {
            if (pending->stream_index == stream) {
                const AVCodecParameters *par = format->streams[stream]->codecpar;
                // This may yield nothing when the frame header's size disagrees with the
                // container's; the loop stops either way.
                alpha = proResAlpha(pending, par->width, par->height);
                break;
            }
            av_packet_unref(pending);
        }
    }
    if (!alpha) {
        // An allocated packet means reading has moved past the headers. The container is therefore
        // opened again from the top rather than sought back, and the read packet is dropped.
        if (pending) { // packets were read: start again from the top
            av_packet_free(&pending);
            avformat_close_input(&format);
            format = openHeaders(path);
        }
        // findStreamInfo has already closed the container and nulled it when it fails, so the
        // throw leaves nothing for open() to close.
        if (!format || !findStreamInfo(format))
            fail(QStringLiteral("is not a clip this engine can read"));
        // The stream is chosen again because the reopened, probed context may not pick the same
        // index as the headers alone did.
        stream = pictureStream(format);
    }
    if (stream < 0)
        fail(QStringLiteral("holds no pictures"));
    const AVStream *st = format->streams[stream];
    const AVCodecParameters *par = st->codecpar;
    if (!avcodec_find_decoder(par->codec_id))
        fail(QStringLiteral("uses a picture codec this engine cannot decode (%1)").arg(codecText(par)));
    if (par->width <= 0 || par->height <= 0)
        fail(QStringLiteral("has pictures of no size"));
    SourceLimits::checkPicture(fileName, par->width, par->height);
    // The pictures are described, and given, standing as they are meant to be seen.
    opened.turn = PictureTurn::ofStream(st, path, kind == QLatin1String("still"));
    info.width = opened.turn.uprightWidth(par->width, par->height);
    info.height = opened.turn.uprightHeight(par->width, par->height);
    // True only when the pictures must be turned and PictureTurn cannot turn the decoder's pixel
    // format directly, so they must be converted first.
    opened.turnsOnlyConverted = !opened.turn.isUpright() && !opened.turn.takes(par->format);
    // The pixels' shape as the ffmpeg tool takes it (the container's word over the stream's), kept for
    // the clip's whole length as the tool's display keeps it, and turned with the picture. A still's
    // pixels are square: a JPEG's JFIF density and a PNG's pHYs are about print, and viewers pass them by.
    if (kind != QLatin1String("still")) {
        // When the turn swaps sides, the ratio is inverted, so a 4:3 pixel becomes 3:4 against the
        // upright width and height.
        const AVRational shape = av_guess_sample_aspect_ratio(format, const_cast<AVStream *>(st), nullptr);
        info.pixelShape = opened.turn.swapsSides()
                              ? PixelShape::of(shape.den, shape.num, info.width, info.height)
                              : PixelShape::of(shape.num, shape.den, info.width, info.height);
    }
    if (alpha) {
        info.hasKey = *alpha;
    } else {
        const AVPixFmtDescriptor *pixels = av_pix_fmt_desc_get(AVPixelFormat(par->format));
        info.hasKey = pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA);
    }

    if (kind == QLatin1String("still")) {
        info.frames = 1;
        // INT64_MAX means no frame index of a still ever counts as lying past the frames the file
        // holds.
        opened.timeline.heldFrames = INT64_MAX; // no frame of a still lies past its file's end
    } else {
        const AVRational rate = av_guess_frame_rate(format, const_cast<AVStream *>(st), nullptr);
        // An unusable guess (a zero or negative part) leaves info's rate as it was;
        // ClipTimeline::of then settles the rate that is actually used.
        if (rate.num > 0 && rate.den > 0) {
            info.rateNum = rate.num;
            info.rateDen = rate.den;
        }
        info.scan = scanOf(par->field_order);
        ClipTimeline &timeline = opened.timeline;
        timeline = ClipTimeline::of(format, stream, info.rateNum, info.rateDen, info.path);
        info.rateNum = timeline.rateNum;
        info.rateDen = timeline.rateDen;
        info.frames = timeline.frames;
        if (info.frames < 1)
            fail(QStringLiteral("holds no pictures"));
        SourceLimits::checkTiming(fileName, info.frames, info.rateNum, info.rateDen);
        // The audio stream is taken only when it has channels and a decoder exists; otherwise
        // audioStream stays -1 and hasAudio stays false.
        const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audio >= 0 && format->streams[audio]->codecpar->ch_layout.nb_channels > 0
            && avcodec_find_decoder(format->streams[audio]->codecpar->codec_id)) {
            opened.audioStream = audio;
            info.hasAudio = true;
        }
    }
    // The timeline's start time is preferred, then the stream's start_time, then 0.
    opened.firstPts = opened.timeline.startTime != AV_NOPTS_VALUE ? opened.timeline.startTime
                      : st->start_time != AV_NOPTS_VALUE          ? st->start_time
                                                                  : 0;

    const QString size = QStringLiteral("%1×%2").arg(info.width).arg(info.height);
    info.detail = kind == QLatin1String("still")
                      ? QStringLiteral("%1 · %2").arg(codecText(par), size)
                      : QStringLiteral("%1 · %2 · %3 fps")
                            .arg(codecText(par), size, rateText(info.rateNum, info.rateDen));
}

// Uses libavcodec's profile name when it has one. ProRes without one is named from its sample
// description tag. Any other unlisted codec uses its descriptor name in upper case, and "video"
// when there is no descriptor.
QString ClipProbe::codecText(const AVCodecParameters *par)
{
    const char *profile = avcodec_profile_name(par->codec_id, par->profile);
    switch (par->codec_id) {
    case AV_CODEC_ID_PRORES: {
        if (profile)
            return QStringLiteral("ProRes %1").arg(QLatin1String(profile));
        // Without a decoded picture the profile is the sample description's tag.
        switch (par->codec_tag) {
        case MKTAG('a', 'p', 'c', 'o'): return QStringLiteral("ProRes Proxy");
        case MKTAG('a', 'p', 'c', 's'): return QStringLiteral("ProRes LT");
        case MKTAG('a', 'p', 'c', 'n'): return QStringLiteral("ProRes");
        case MKTAG('a', 'p', 'c', 'h'): return QStringLiteral("ProRes HQ");
        case MKTAG('a', 'p', '4', 'h'): return QStringLiteral("ProRes 4444");
        case MKTAG('a', 'p', '4', 'x'): return QStringLiteral("ProRes 4444 XQ");
        default: return QStringLiteral("ProRes");
        }
    }
    case AV_CODEC_ID_H264: return QStringLiteral("H.264");
    case AV_CODEC_ID_HEVC: return QStringLiteral("HEVC");
    case AV_CODEC_ID_MJPEG: return QStringLiteral("JPEG");
    case AV_CODEC_ID_DNXHD: return QStringLiteral("DNxHD");
    case AV_CODEC_ID_QTRLE: return QStringLiteral("Animation");
    case AV_CODEC_ID_RAWVIDEO: return QStringLiteral("uncompressed");
    default: {
        const AVCodecDescriptor *desc = avcodec_descriptor_get(par->codec_id);
        return desc ? QString::fromLatin1(desc->name).toUpper() : QStringLiteral("video");
    }
    }
}

QString ClipProbe::rateText(int num, int den)
{
    // Three decimals are printed, then trailing zeros and a bare point are trimmed. For example,
    // 30000/1001 gives "29.970", then "29.97"; 25/1 gives "25.000", then "25".
    QString text = QString::number(double(num) / double(den), 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

AVFormatContext *ClipProbe::openHeaders(const QString &path)
{
    AVFormatContext *format = nullptr;
    // QFile::encodeName converts the path to the local 8-bit filename encoding that the C API
    // expects.
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return nullptr;
    return format;
}

bool ClipProbe::findStreamInfo(AVFormatContext *&format)
{
    // On failure the container is closed and, through the reference, set to null, so callers have
    // nothing left to release.
    if (avformat_find_stream_info(format, nullptr) >= 0)
        return true;
    avformat_close_input(&format);
    return false;
}

AVFormatContext *ClipProbe::openInput(const QString &path)
{
    AVFormatContext *format = openHeaders(path);
    return format && findStreamInfo(format) ? format : nullptr;
}

bool ClipProbe::isProResInMov(const AVFormatContext *format, int stream)
{
    // A demuxer's name can be a comma-separated list of the formats it covers, so "mov" is
    // searched for anywhere in the name rather than compared whole.
    return std::strstr(format->iformat->name, "mov")
           && format->streams[stream]->codecpar->codec_id == AV_CODEC_ID_PRORES
           && format->streams[stream]->codecpar->width > 0;
}

std::optional<bool> ClipProbe::proResAlpha(const AVPacket *packet, int width, int height)
{
    // The packet must hold the 8-byte preamble plus 18 header bytes, with "icpf" at offset 4.
    // After that, the big-endian width and height at header bytes 8–11 are compared with the
    // container's before the alpha bits are read.
    if (packet->size < 8 + 18 || std::memcmp(packet->data + 4, "icpf", 4) != 0)
        return std::nullopt;
    const uint8_t *header = packet->data + 8;
    if (((header[8] << 8) | header[9]) != width || ((header[10] << 8) | header[11]) != height)
        return std::nullopt;
    return (packet->data[8 + 17] & 0x0F) != 0;
}

int ClipProbe::pictureStream(AVFormatContext *format)
{
    const int best = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // A cover picture is a video stream but not the clip's pictures, so a flagged best stream is
    // passed over for the first unflagged video stream.
    if (best >= 0 && !(format->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return best;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *st = format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

int ClipProbe::scanOf(int fieldOrder)
{
    // The field shown first decides: top first for TT and BT, bottom first for BB and TB.
    switch (fieldOrder) {
    case AV_FIELD_TT:
    case AV_FIELD_BT: return 1;
    case AV_FIELD_BB:
    case AV_FIELD_TB: return 2;
    default: return 0;
    }
}
