#include "ClipProbe.h"

#include "media/ClipStart.h"
#include "media/Mpeg4Pictures.h"
#include "media/PacketParser.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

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

namespace {

// The frame at `rate` on which a picture `offset` (in `timeBase`) after the first one starts.
int64_t frameOf(int64_t offset, AVRational timeBase, AVRational rate)
{
    return av_rescale_q_rnd(
        offset, timeBase, av_inv_q(rate), AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// True when each of the ascending `times` lies on the frame after the one before it.
bool isEven(const std::vector<int64_t> &times, AVRational timeBase, AVRational rate)
{
    for (size_t i = 0; i < times.size(); ++i) {
        if (frameOf(times[i] - times.front(), timeBase, rate) != int64_t(i))
            return false;
    }
    return true;
}

// The common rates an uneven clip may run at, in families of a rate and its NTSC neighbour (the rate
// times 1000/1001), which a step between two pictures rarely tells apart by itself.
struct RateFamily
{
    AVRational rates[2];
};
constexpr RateFamily commonRates[] = {{{{24000, 1001}, {24, 1}}},
                                      {{{25, 1}, {25, 1}}},
                                      {{{30000, 1001}, {30, 1}}},
                                      {{{48, 1}, {48, 1}}},
                                      {{{50, 1}, {50, 1}}},
                                      {{{60000, 1001}, {60, 1}}},
                                      {{{100, 1}, {100, 1}}},
                                      {{{120000, 1001}, {120, 1}}},
                                      {{{240, 1}, {240, 1}}}};

// How far (as a ratio) a step's rate may lie from a common rate and still count for it: halfway to
// the neighbouring families at most, so a gap or two pictures close together count for none.
constexpr double rateTolerance = 1.12;
// How far (as a ratio) the pictures' own rate may lie from a common rate and still be that rate: a
// container's average over a clip with a dropped picture or two, and rates rounded to milliseconds,
// lie within it; a clip that runs steadily at a rate of its own (26 fps) does not.
constexpr double sameRateTolerance = 1.01;

double ratioBetween(double a, double b)
{
    return a > b ? a / b : b / a;
}

// The common rate that `rate` is within sameRateTolerance of, or `rate` itself.
AVRational commonRateNear(AVRational rate)
{
    AVRational nearest = rate;
    double nearestRatio = sameRateTolerance;
    for (const RateFamily &family : commonRates) {
        for (const AVRational common : family.rates) {
            const double ratio = ratioBetween(av_q2d(rate), av_q2d(common));
            if (ratio <= nearestRatio) {
                nearestRatio = ratio;
                nearest = common;
            }
        }
    }
    return nearest;
}

// The rate most of a clip's pictures run at: each step between two pictures counts for the family of
// common rates nearest to it, the family with the most steps wins, and of its two rates the one nearer
// to the average of those steps (so jitter never moves it). `fallback` when no step lies near a common
// rate. `exact` tells whether the steps that won run at the rate found, within sameRateTolerance.
struct StepRate
{
    AVRational rate;
    bool exact = false;
};
StepRate commonestRate(const std::vector<int64_t> &times, AVRational timeBase, AVRational fallback)
{
    constexpr size_t families = std::size(commonRates);
    std::array<int64_t, families> votes {};
    std::array<int64_t, families> spans {};
    for (size_t i = 1; i < times.size(); ++i) {
        const int64_t step = times[i] - times[i - 1];
        if (step <= 0)
            continue;
        const double rate = double(timeBase.den) / (double(step) * timeBase.num);
        size_t nearest = families;
        double nearestRatio = rateTolerance;
        for (size_t f = 0; f < families; ++f) {
            for (const AVRational common : commonRates[f].rates) {
                const double ratio = ratioBetween(rate, av_q2d(common));
                if (ratio < nearestRatio) {
                    nearestRatio = ratio;
                    nearest = f;
                }
            }
        }
        if (nearest < families) {
            ++votes[nearest];
            spans[nearest] += step;
        }
    }
    size_t best = families;
    for (size_t f = 0; f < families; ++f) {
        if (votes[f] > 0 && (best == families || votes[f] >= votes[best]))
            best = f; // on a tie the faster family, which drops no picture the slower would show
    }
    if (best == families)
        return {fallback};
    const double step = double(spans[best]) / double(votes[best]) * av_q2d(timeBase);
    const AVRational *rates = commonRates[best].rates;
    const double off0 = std::abs(step * av_q2d(rates[0]) - 1.0);
    const double off1 = std::abs(step * av_q2d(rates[1]) - 1.0);
    const AVRational rate = off0 < off1 ? rates[0] : rates[1];
    return {rate, ratioBetween(1.0 / step, av_q2d(rate)) <= sameRateTolerance};
}

// The order in which a clip's pictures are shown, from their order counts as the codec's parser reads
// them from the packets (H.264 and HEVC pictures that refer to later ones, no decoding). Some containers
// give such pictures the times they are decoded at as the times they are shown (the ffmpeg tool's MXF
// of H.264 holds no reordering in its index): their times then ascend in the order of the packets while
// the order counts do not, and the pictures' times are those times put in the order the counts give.
class OrderCounts
{
public:
    explicit OrderCounts(const AVCodecParameters *par)
    {
        if ((par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC) && par->video_delay > 0)
            m_parser = std::make_unique<PacketParser>(par);
    }

    // The next packet in the file.
    void add(const AVPacket *packet)
    {
        const AVCodecParserContext *parsed = m_parser ? m_parser->parse(packet) : nullptr;
        if (!parsed)
            return;
        // The count starts again at a keyframe whose count is not past those before it (an IDR
        // picture); a keyframe of an open group keeps counting, its leading pictures shown before it.
        const int count = parsed->output_picture_number;
        const bool restart = parsed->key_frame == 1 && !m_counts.empty() && count <= m_highest;
        if (restart)
            m_runStarts.push_back(m_counts.size());
        m_highest = restart || m_counts.empty() ? count : std::max(m_highest, count);
        m_counts.push_back(count);
    }

    // `times`: the packets' times in file order. When they ascend but the order counts put the pictures
    // in another order, fills `decodedAt` with them (ascending) and `shownAt` with each one's picture's
    // time: the runs' pictures sorted by their counts take the times in turn.
    void
    retime(const std::vector<int64_t> &times, std::vector<int64_t> &decodedAt, std::vector<int64_t> &shownAt)
    {
        if (!m_parser || !m_parser->isOpen() || m_counts.size() != times.size()
            || !std::is_sorted(times.begin(), times.end())
            || std::adjacent_find(times.begin(), times.end()) != times.end())
            return;
        std::vector<size_t> shown(times.size()); // shown[k]: the packet whose picture is shown k-th
        m_runStarts.push_back(times.size());
        for (size_t run = 0; run + 1 < m_runStarts.size(); ++run) {
            const size_t from = m_runStarts[run], to = m_runStarts[run + 1];
            for (size_t i = from; i < to; ++i)
                shown[i] = i;
            std::stable_sort(shown.begin() + ptrdiff_t(from),
                             shown.begin() + ptrdiff_t(to),
                             [&](size_t a, size_t b) { return m_counts[a] < m_counts[b]; });
        }
        m_runStarts.pop_back();
        bool reordered = false;
        for (size_t k = 0; k < shown.size(); ++k)
            reordered = reordered || shown[k] != k;
        if (!reordered)
            return;
        decodedAt = times;
        shownAt.assign(times.size(), 0);
        for (size_t k = 0; k < shown.size(); ++k)
            shownAt[shown[k]] = times[k];
    }

private:
    std::unique_ptr<PacketParser> m_parser;
    std::vector<int> m_counts; // each packet's order count, in file order
    std::vector<size_t> m_runStarts {0}; // where each run of counts starts
    int m_highest = 0; // the highest count of the run so far
};

} // namespace

namespace {

// What an AVI's top-level chunks say of its index: whether it has one (an idx1 chunk after its
// pictures, or an OpenDML index in its headers), and whether its first RIFF chunk runs past the end of
// the file (it lost its end: the pictures of an OpenDML file's later RIFF chunks are listed in its
// index, and are found past the end there).
struct AviIndex
{
    bool listed = false;
    bool cutShort = false;
};
AviIndex aviIndexOf(const QString &path)
{
    AviIndex avi;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return avi;
    auto le32 = [](const QByteArray &bytes, qsizetype at) {
        const auto *b = reinterpret_cast<const uchar *>(bytes.constData() + at);
        return qint64(b[0]) | qint64(b[1]) << 8 | qint64(b[2]) << 16 | qint64(b[3]) << 24;
    };
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "AVI ")
        return avi;
    const qint64 riffEnd = 8 + le32(head, 4);
    avi.cutShort = riffEnd > file.size();
    for (qint64 at = 12; at + 8 <= std::min(riffEnd, file.size()) && !avi.listed;) {
        if (!file.seek(at))
            break;
        const QByteArray chunk = file.read(12);
        if (chunk.size() < 8)
            break;
        const qint64 size = le32(chunk, 4);
        if (chunk.startsWith("idx1"))
            avi.listed = true;
        else if (chunk.startsWith("LIST") && chunk.mid(8, 4) == "hdrl" && size < (qint64(1) << 24))
            avi.listed = file.read(size - 4).contains("indx");
        at += 8 + size + (size & 1);
    }
    return avi;
}

// Where the clip starts (ClipStart), from the head of its picture stream read on a reader of its own.
struct Start
{
    int64_t first = AV_NOPTS_VALUE; // the time of its first frame
    int64_t before = 0; // pictures before it that are not frames
    int64_t keyMovedFrom = AV_NOPTS_VALUE; // ClipStart::keyMovedFrom()
};
Start startOf(const AVFormatContext *format, int stream, const QString &path)
{
    const AVCodecParameters *par = format->streams[stream]->codecpar;
    const AVCodecDescriptor *desc = avcodec_descriptor_get(par->codec_id);
    if (desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY))
        return {};
    AVFormatContext *reader = ClipProbe::openHeaders(path);
    if (!reader)
        return {};
    ClipStart start(par);
    AVPacket *packet = av_packet_alloc();
    while (!start.full() && packet && av_read_frame(reader, packet) >= 0) {
        if (packet->stream_index == stream)
            start.add(packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&reader);
    const int64_t first = start.firstShown();
    if (first == AV_NOPTS_VALUE)
        return {};
    return {first, start.countBefore(first) + start.untimedLeft(), start.keyMovedFrom()};
}

// The head of an AVI of MPEG-4 Part 2, read again on a reader of its own and cut into its pictures
// (Mpeg4Pictures) for `start`: a copy cut at a keyframe may begin with a B-frame packed behind it that
// refers to what was cut off. One cut after a keyframe begins with pictures that the decoder makes of
// a flat grey stand-in for what was cut off, and gives out: they are no frames, and the clip starts
// at its first keyframe (ClipSource passes over the pictures that come out before its start). Gives
// that keyframe's time where pictures came before it, else AV_NOPTS_VALUE.
int64_t addHead(const QString &path, int stream, const Mpeg4Pictures &pictures, ClipStart &start)
{
    AVFormatContext *reader = ClipProbe::openHeaders(path);
    AVPacket *packet = av_packet_alloc();
    std::deque<AVPacket *> cut;
    bool keySeen = false;
    bool before = false; // pictures came before the first keyframe
    int64_t keyTime = AV_NOPTS_VALUE;
    while (reader && packet && !start.full() && av_read_frame(reader, packet) >= 0) {
        if (packet->stream_index == stream)
            pictures.cut(packet, cut);
        av_packet_unref(packet);
        for (; !cut.empty(); cut.pop_front()) {
            AVPacket *picture = cut.front();
            if (!keySeen && (picture->flags & AV_PKT_FLAG_KEY)) {
                keySeen = true;
                keyTime = picture->pts;
            }
            before = before || (!keySeen && !(picture->flags & AV_PKT_FLAG_DISCARD));
            if (keySeen)
                start.add(picture);
            av_packet_free(&picture);
        }
    }
    av_packet_free(&packet);
    avformat_close_input(&reader);
    return before ? keyTime : AV_NOPTS_VALUE;
}

} // namespace

ClipProbe::Timeline
ClipProbe::timeline(AVFormatContext *format, int stream, int rateNum, int rateDen, const QString &path)
{
    Timeline timeline;
    AVStream *st = format->streams[stream];
    const AVRational rate = commonRateNear({rateNum, rateDen});
    timeline.rateNum = rate.num;
    timeline.rateDen = rate.den;
    auto setStart = [&timeline](const Start &start) {
        timeline.startTime = start.first;
        timeline.keyTime = start.keyMovedFrom;
    };

    // A MOV's or AVI's index lists every picture with its decoding time, which steps as evenly as the
    // pictures' own times do. Samples past the end of a cut-short file are listed but not held. An
    // AVI of MPEG-4 Part 2 whose index lists places without a picture of their own (chunks left empty,
    // or too small to hold a coded picture) or not every place its header counts is laid out by its
    // pictures' headers, read below (Mpeg4Pictures).
    const bool indexed
        = std::strstr(format->iformat->name, "mov") || !std::strcmp(format->iformat->name, "avi");
    // An AVI without an index, or that lost its end (and its index with it): the demuxer lists only
    // what it met so far. Its header's count of frames is what it claims, the pictures read what it
    // holds.
    const bool avi = !std::strcmp(format->iformat->name, "avi");
    const AviIndex aviIndex = avi ? aviIndexOf(path) : AviIndex {};
    const bool aviCut = aviIndex.cutShort;
    bool byHeaders = false;
    std::vector<int64_t> decodeTimes;
    std::vector<int64_t> lostTimes; // decoding times of the samples past the end
    if (indexed) {
        const int64_t fileSize = format->pb ? avio_size(format->pb) : -1;
        const int entries = avformat_index_get_entries_count(st);
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry *entry = avformat_index_get_entry(st, i);
            if (entry->flags & AVINDEX_DISCARD_FRAME)
                continue;
            decodeTimes.push_back(entry->timestamp);
            if (fileSize > 0 && entry->pos + entry->size > fileSize)
                lostTimes.push_back(entry->timestamp);
            byHeaders = byHeaders || entry->size <= Mpeg4Pictures::notCodedSize;
        }
        if (avi && (aviCut || !aviIndex.listed)) {
            decodeTimes.clear();
            lostTimes.clear();
        }
        const StepRate steps = commonestRate(decodeTimes, st->time_base, rate);
        const AVRational evenRate = steps.exact ? steps.rate : rate;
        byHeaders = Mpeg4Pictures::takes(format->iformat->name, st->codecpar)
                    && (byHeaders || int64_t(decodeTimes.size()) < st->nb_frames
                        || !isEven(decodeTimes, st->time_base, evenRate));
        if (!byHeaders && !decodeTimes.empty() && isEven(decodeTimes, st->time_base, evenRate)) {
            const Start start = startOf(format, stream, path);
            setStart(start);
            timeline.rateNum = evenRate.num;
            timeline.rateDen = evenRate.den;
            timeline.frames = int64_t(decodeTimes.size()) - start.before;
            timeline.heldFrames = timeline.frames - int64_t(lostTimes.size());
            return timeline;
        }
    }
    if (!byHeaders && decodeTimes.empty() && st->nb_frames > 0) {
        const Start start = startOf(format, stream, path);
        setStart(start);
        timeline.frames = timeline.heldFrames = st->nb_frames - start.before;
        return timeline;
    }

    // The pictures' own times, from their packets.
    AVFormatContext *reader = openInput(path);
    if (!reader)
        return timeline;
    AVPacket *packet = av_packet_alloc();
    int64_t count = 0;
    int64_t untimed = 0; // pictures without times
    std::vector<int64_t> times;
    int64_t latest = INT64_MIN;
    int64_t end = AV_NOPTS_VALUE; // where the latest picture ends, when its packet says
    OrderCounts orderCounts(reader->streams[stream]->codecpar);
    ClipStart start(st->codecpar);
    // An AVI of MPEG-4 Part 2: its pictures as their headers lay them out (Mpeg4Pictures). Headers that
    // cannot be read leave the clip as its index lays it out (below).
    std::shared_ptr<Mpeg4Pictures> pictures;
    int64_t headKey = AV_NOPTS_VALUE; // its first keyframe, where pictures come before it (addHead)
    if (byHeaders)
        pictures = std::make_shared<Mpeg4Pictures>(
            st->codecpar, rate.num, rate.den, st->time_base.num, st->time_base.den);
    while (av_read_frame(reader, packet) >= 0) {
        if (packet->stream_index == stream && pictures) {
            pictures->add(packet);
            av_packet_unref(packet);
            continue;
        }
        if (packet->stream_index == stream)
            start.add(packet);
        if (packet->stream_index == stream && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            ++count;
            orderCounts.add(packet);
            if (packet->pts == AV_NOPTS_VALUE) {
                ++untimed;
            } else {
                times.push_back(packet->pts);
                if (packet->pts > latest) {
                    latest = packet->pts;
                    end = packet->duration > 0 ? packet->pts + packet->duration : AV_NOPTS_VALUE;
                }
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&reader);
    if (pictures) {
        pictures->finish();
        if (pictures->readable() && !pictures->times().empty()) {
            timeline.pictures = pictures;
            count = int64_t(pictures->times().size());
            times = pictures->times();
            headKey = addHead(path, stream, *pictures, start);
        } else {
            untimed = 1; // the clip as its index lays it out
        }
    }
    // Pictures before the clip's first frame are not frames (ClipStart); those without times can only
    // be such pictures for the clip to be timed.
    int64_t first = start.firstShown();
    if (first == AV_NOPTS_VALUE)
        first = headKey;
    int64_t dropped = 0;
    if (untimed > 0 && untimed == start.untimedLeft()) {
        count -= untimed;
        dropped = untimed;
        untimed = 0;
    }
    const bool timed = untimed == 0;
    if (timed && int64_t(times.size()) == count)
        orderCounts.retime(times, timeline.decodedAt, timeline.shownAt);

    timeline.frames = timeline.heldFrames = count;
    if ((!timed || times.empty()) && !decodeTimes.empty()) {
        // Packets without times (an AVI with reordered pictures): the index's span, the pictures
        // timed by the decoder as it gives them.
        timeline.frames
            = std::max<int64_t>(int64_t(decodeTimes.size()),
                                frameOf(decodeTimes.back() - decodeTimes.front(), st->time_base, rate) + 1);
        timeline.heldFrames = timeline.frames;
        if (!lostTimes.empty())
            timeline.heldFrames = frameOf(lostTimes.front() - decodeTimes.front(), st->time_base, rate);
    }
    if (!timed || times.empty())
        return timeline;
    std::sort(times.begin(), times.end());
    if (first != AV_NOPTS_VALUE) {
        const auto kept = std::lower_bound(times.begin(), times.end(), first);
        if (kept != times.end()) {
            dropped += kept - times.begin();
            count -= kept - times.begin();
            times.erase(times.begin(), kept);
            if (start.keyMovedFrom() != AV_NOPTS_VALUE) {
                // The keyframe's picture, shown at the start past its leading pictures.
                times.insert(times.begin(), first);
                --dropped;
                ++count;
            }
            timeline.frames = timeline.heldFrames = count;
            setStart({first, 0, start.keyMovedFrom()});
        }
    }
    const StepRate steps = commonestRate(times, st->time_base, rate);
    const AVRational evenRate = steps.exact ? steps.rate : rate;
    if (isEven(times, st->time_base, evenRate)) {
        timeline.rateNum = evenRate.num;
        timeline.rateDen = evenRate.den;
        if (timeline.pictures) {
            // Chunks listed past the end of a cut-short file: each held a picture at most.
            timeline.frames += int64_t(lostTimes.size());
            if (aviCut)
                timeline.frames = std::max(timeline.frames, st->nb_frames);
        } else if (!decodeTimes.empty()) { // counted as its index lists them, as above
            timeline.frames = int64_t(decodeTimes.size()) - dropped;
            timeline.heldFrames = timeline.frames - int64_t(lostTimes.size());
        }
        return timeline;
    }

    // Uneven: the clip runs at the rate most of its pictures run at.
    const AVRational clipRate = steps.rate;
    timeline.rateNum = clipRate.num;
    timeline.rateDen = clipRate.den;
    timeline.startFrames.reserve(times.size());
    for (const int64_t time : times)
        timeline.startFrames.push_back(frameOf(time - times.front(), st->time_base, clipRate));
    // The frames run to the end of the last picture: its packet's duration (no longer than the
    // longest step between two pictures), else one frame.
    int64_t longestStep = 0;
    for (size_t i = 1; i < times.size(); ++i)
        longestStep = std::max(longestStep, times[i] - times[i - 1]);
    if (end != AV_NOPTS_VALUE)
        end = std::min(end, times.back() + longestStep);
    const int64_t lastEnd = end != AV_NOPTS_VALUE && end > times.back()
                                ? frameOf(end - times.front(), st->time_base, clipRate)
                                : timeline.startFrames.back() + 1;
    timeline.frames = std::max(lastEnd, timeline.startFrames.back() + 1);
    timeline.heldFrames = timeline.frames;
    // A cut-short file: the frames from its first lost sample on are listed but never held.
    if (!lostTimes.empty()) {
        const int64_t firstLost = frameOf(lostTimes.front() - decodeTimes.front(), st->time_base, clipRate);
        const int64_t lastLost = frameOf(lostTimes.back() - decodeTimes.front(), st->time_base, clipRate);
        timeline.frames = std::max(timeline.frames, lastLost + 1);
        timeline.heldFrames = std::clamp<int64_t>(firstLost, 0, timeline.frames);
    }
    if (aviCut && st->nb_frames > timeline.frames)
        timeline.frames = st->nb_frames;
    timeline.times = std::move(times);
    return timeline;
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
