#include "ClipProbe.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>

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
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return nullptr;
    return format;
}

bool ClipProbe::findStreamInfo(AVFormatContext *&format)
{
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
    return std::strstr(format->iformat->name, "mov")
           && format->streams[stream]->codecpar->codec_id == AV_CODEC_ID_PRORES
           && format->streams[stream]->codecpar->width > 0;
}

std::optional<bool> ClipProbe::proResAlpha(const AVPacket *packet, int width, int height)
{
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

int64_t ClipProbe::countFrames(AVFormatContext *format, int stream, const QString &path)
{
    AVStream *st = format->streams[stream];
    if (std::strstr(format->iformat->name, "mov")) {
        const int64_t fileSize = format->pb ? avio_size(format->pb) : -1;
        const int entries = avformat_index_get_entries_count(st);
        int64_t count = 0;
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry *entry = avformat_index_get_entry(st, i);
            if ((entry->flags & AVINDEX_DISCARD_FRAME)
                || (fileSize > 0 && entry->pos + entry->size > fileSize))
                continue;
            ++count;
        }
        if (count > 0)
            return count;
    }
    if (st->nb_frames > 0)
        return st->nb_frames;

    AVFormatContext *counter = openInput(path);
    if (!counter)
        return 0;
    AVPacket *packet = av_packet_alloc();
    int64_t count = 0;
    while (av_read_frame(counter, packet) >= 0) {
        if (packet->stream_index == stream && !(packet->flags & AV_PKT_FLAG_DISCARD))
            ++count;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&counter);
    return count;
}

int64_t ClipProbe::indexedFrames(AVFormatContext *format, int stream)
{
    if (!std::strstr(format->iformat->name, "mov"))
        return 0;
    AVStream *st = format->streams[stream];
    const int entries = avformat_index_get_entries_count(st);
    int64_t count = 0;
    for (int i = 0; i < entries; ++i) {
        if (!(avformat_index_get_entry(st, i)->flags & AVINDEX_DISCARD_FRAME))
            ++count;
    }
    return count;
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
