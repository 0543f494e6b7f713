// Damaged sources through the engine's real protocol: a frame that cannot be decoded or read fails its
// row, naming the frames, and leaves nothing that looks finished; the rest of the batch goes on.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "SharedDestinationSupport.h"
#include "TestFolder.h"
#include "TestWait.h"
#include "media/FrameUndecodable.h"
#include "media/MediaSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace {

constexpr int clipFrames = 16;

// whole.mov: 320×180 ProRes 422 HQ, 16 frames at 25 fps, its index at the end of the file; damaged.mov:
// the same file with the middle quarter of its bytes (picture data only) overwritten with zeros.
QString clip(const QString &name)
{
    static const QString error = [] {
        const QString whole = ConvertFixtures::path("whole.mov");
        QString failed = ConvertFixtures::ffmpeg({"-f",
                                                  "lavfi",
                                                  "-i",
                                                  "testsrc2=s=320x180:r=25",
                                                  "-frames:v",
                                                  QString::number(clipFrames),
                                                  "-c:v",
                                                  "prores_ks",
                                                  "-profile:v",
                                                  "3",
                                                  whole});
        if (!failed.isEmpty())
            return failed;
        QFile file(whole);
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        const qsizetype from = bytes.size() * 3 / 8, to = bytes.size() * 5 / 8;
        if (bytes.indexOf("moov") < to)
            return QStringLiteral("whole.mov keeps its index before its pictures");
        bytes.replace(from, to - from, QByteArray(to - from, '\0'));
        QFile damaged(ConvertFixtures::path("damaged.mov"));
        damaged.open(QIODevice::WriteOnly);
        damaged.write(bytes);
        return QString();
    }();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return ConvertFixtures::path(name);
}

// A picture packet's place in its file, and in time.
struct Packet
{
    qint64 pos = 0;
    qint64 size = 0;
    bool key = false;
    qint64 pts = 0;
};

// The picture packets of a clip in file order (which is decoding order), as the ffprobe tool lists them.
QList<Packet> picturePackets(const QString &path)
{
    QProcess probe;
    probe.start("ffprobe",
                {"-v",
                 "error",
                 "-select_streams",
                 "v",
                 "-show_entries",
                 "packet=pts,pos,size,flags",
                 "-of",
                 "csv=p=0",
                 path});
    probe.waitForFinished(TestWait::hangMs);
    QList<Packet> packets;
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() == 4)
            packets.append({fields[2].toLongLong(),
                            fields[1].toLongLong(),
                            fields[3].startsWith('K'),
                            fields[0].toLongLong()});
    }
    std::sort(packets.begin(), packets.end(), [](const Packet &a, const Packet &b) { return a.pos < b.pos; });
    return packets;
}

// Damaged pictures of kinds whose decoders give them out unmarked, beside the healthy files they were
// made from (all in the fixture folder):
// - cut.jpg: whole.jpg (640×360) cut in half;
// - halves.mov, flips.mov: mjpeg.mov (160×90 MJPEG, 12 frames) with the second half of frames 4 and 9
//   zeroed, and with six bits of frames 3 and 8 flipped;
// - hevc-flips.mov, hevc-zeros.mov: hevc.mov (320×180 HEVC, 30 frames, a keyframe every 10) with bits
//   flipped, or a range zeroed, in the keyframe that is frame 11. HEVC shrugs off most such damage
//   unseen; of a fixed list of places the first the ffmpeg tool reports an error for is taken;
// - h264-flips.mp4, h264-zeros.mp4: h264.mp4 (160×90 H.264, 25 frames, a keyframe every 12, two
//   B-frames between the others) with bits flipped, or a range zeroed, in the slice data of the
//   P-frame that is frame 7; of a fixed list of places the first whose macroblocks the ffmpeg tool
//   conceals is taken (a zeroed range often reads on as other macroblocks, with no error reported);
// - mpeg4-flips.mov: mpeg4.mov (160×90 MPEG-4 Part 2, 25 frames, two B-frames between the others) with
//   bits flipped in the P-frame that is frame 4, at the first of a fixed list of places it conceals;
// - SHOT0001.tga … SHOT0012.tga: a run-length TGA sequence (64×36) whose frame 11 has a flipped bit
//   in its first packet's count: the packets after it no longer line up, and one runs past the picture.
QString damagedMedia(const QString &name)
{
    static const QString error = [] {
        using ConvertFixtures::ffmpeg;
        using ConvertFixtures::path;
        // Each healthy file: the tool's test pattern, its number of pictures, how it is encoded.
        const struct
        {
            const char *pattern;
            const char *pictures;
            QStringList encoding;
            const char *file;
        } healthy[] = {
            {"testsrc2=s=640x360", "1", {}, "whole.jpg"},
            {"testsrc2=s=160x90:r=25", "12", {"-c:v", "mjpeg", "-q:v", "2"}, "mjpeg.mov"},
            {"testsrc2=s=320x180:r=25",
             "30",
             {"-c:v", "libx265", "-x265-params", "log-level=error:keyint=10:min-keyint=10"},
             "hevc.mov"},
            {"testsrc2=s=160x90:r=25",
             "25",
             {"-c:v", "libx264", "-x264-params", "keyint=12:min-keyint=12:scenecut=0:b-adapt=0:bframes=2"},
             "h264.mp4"},
            {"testsrc2=s=160x90:r=25", "25", {"-c:v", "mpeg4", "-bf", "2", "-g", "12"}, "mpeg4.mov"},
            {"testsrc2=s=64x36:r=25",
             "12",
             {"-pix_fmt", "bgr24", "-c:v", "targa", "-start_number", "1"},
             "SHOT%04d.tga"},
        };
        QString e;
        for (const auto &file : healthy) {
            if (e.isEmpty())
                e = ffmpeg(QStringList {"-f", "lavfi", "-i", file.pattern, "-frames:v", file.pictures}
                           + file.encoding + QStringList {path(file.file)});
        }
        if (!e.isEmpty())
            return e;

        const QByteArray jpeg = contentOf(path("whole.jpg"));
        writeFile(path("cut.jpg"), jpeg.left(jpeg.size() / 2));

        const QByteArray mjpeg = contentOf(path("mjpeg.mov"));
        const QList<Packet> mjpegPackets = picturePackets(path("mjpeg.mov"));
        if (mjpegPackets.size() != 12)
            return QStringLiteral("mjpeg.mov holds %1 pictures").arg(mjpegPackets.size());
        QByteArray halves = mjpeg, flips = mjpeg;
        for (const int frame : {3, 8}) {
            const Packet p = mjpegPackets[frame];
            halves.replace(p.pos + p.size / 2, p.size - p.size / 2, QByteArray(p.size - p.size / 2, '\0'));
        }
        for (const int frame : {2, 7}) {
            const Packet p = mjpegPackets[frame];
            for (int bit = 1; bit <= 6; ++bit)
                flips[p.pos + p.size / 3 + bit * p.size / 12] ^= char(1 << bit);
        }
        writeFile(path("halves.mov"), halves);
        writeFile(path("flips.mov"), flips);

        // The second keyframe is frame 11.
        const QByteArray hevc = contentOf(path("hevc.mov"));
        QList<Packet> keys = picturePackets(path("hevc.mov"));
        keys.removeIf([](const Packet &p) { return !p.key; });
        if (keys.size() != 3)
            return QStringLiteral("hevc.mov holds %1 keyframes").arg(keys.size());
        const Packet key = keys[1];
        auto firstReported = [&](const QString &name, const std::function<void(QByteArray &, int)> &damage) {
            for (int attempt = 0; attempt < 40; ++attempt) {
                QByteArray bytes = hevc;
                damage(bytes, attempt);
                writeFile(path(name), bytes);
                if (!ConvertFixtures::toolReports(path(name)).isEmpty())
                    return true;
            }
            return false;
        };
        const bool flipped = firstReported("hevc-flips.mov", [&](QByteArray &bytes, int attempt) {
            for (qint64 at = key.pos + 64; at < key.pos + key.size; at += 61 + 6 * attempt)
                bytes[at] ^= 1;
        });
        const bool zeroed = firstReported("hevc-zeros.mov", [&](QByteArray &bytes, int attempt) {
            const qint64 from = key.pos + 64 + attempt * (key.size * 3 / 4) / 40;
            bytes.replace(from, 16, QByteArray(16, '\0'));
        });
        if (!flipped || !zeroed)
            return QStringLiteral("the ffmpeg tool reports no error for any damage of hevc.mov");

        // In decoding order: I0 P3 B1 B2 P6 …
        const QByteArray h264 = contentOf(path("h264.mp4"));
        const QList<Packet> h264Packets = picturePackets(path("h264.mp4"));
        if (h264Packets.size() != 25 || h264Packets[4].key)
            return QStringLiteral("h264.mp4 holds %1 pictures").arg(h264Packets.size());
        const Packet p6 = h264Packets[4];
        auto firstConcealed = [&](const QByteArray &whole,
                                  const QString &name,
                                  const std::function<void(QByteArray &, int)> &damage) {
            for (int attempt = 0; attempt < 20; ++attempt) {
                QByteArray bytes = whole;
                damage(bytes, attempt);
                writeFile(path(name), bytes);
                if (ConvertFixtures::toolReports(path(name), "info").contains("concealing"))
                    return true;
            }
            return false;
        };
        const bool h264Flipped = firstConcealed(h264, "h264-flips.mp4", [&](QByteArray &bytes, int attempt) {
            for (qint64 at = p6.pos + 40; at < p6.pos + p6.size; at += 53 + 4 * attempt)
                bytes[at] ^= 1;
        });
        const bool h264Zeroed = firstConcealed(h264, "h264-zeros.mp4", [&](QByteArray &bytes, int attempt) {
            const qint64 from = p6.pos + 60 + attempt * (p6.size / 2) / 20;
            bytes.replace(from, 64, QByteArray(64, '\0'));
        });
        if (!h264Flipped || !h264Zeroed)
            return QStringLiteral("the ffmpeg tool conceals nothing for any damage of h264.mp4");

        // In decoding order: I0 P3 B1 B2 …
        const QList<Packet> mpeg4Packets = picturePackets(path("mpeg4.mov"));
        if (mpeg4Packets.size() != 25 || mpeg4Packets[1].key)
            return QStringLiteral("mpeg4.mov holds %1 pictures").arg(mpeg4Packets.size());
        const Packet p3 = mpeg4Packets[1];
        if (!firstConcealed(
                contentOf(path("mpeg4.mov")), "mpeg4-flips.mov", [&](QByteArray &bytes, int attempt) {
                    for (qint64 at = p3.pos + 40; at < p3.pos + p3.size; at += 97 + 4 * attempt)
                        bytes[at] ^= 1;
                }))
            return QStringLiteral("the ffmpeg tool conceals nothing for any damage of mpeg4.mov");

        QByteArray tga = contentOf(path("SHOT0011.tga"));
        tga[18 + uchar(tga[0])] ^= 4;
        writeFile(path("SHOT0011.tga"), tga);
        return QString();
    }();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return ConvertFixtures::path(name);
}

// Long-GOP clips of 16 frames at 50 fps (160×90), each in a healthy file "long-<kind>.mov" and with one
// picture of an odd frame damaged in "passed-<kind>.mov", so that a conversion at 25 fps passes it over.
// The picture's second slice is zeroed after the first bytes of its header, where its decoder cannot go
// on (H.264: first_mb_in_slice; HEVC: slice_pic_parameter_set_id; MPEG-2: the first macroblock): the
// decoder reports it, conceals it and gives the picture out all the same, and the pictures decoded from
// it come out unmarked.
struct PassedOver
{
    const char *kind;
    QStringList encoding;
    int frame; // the damaged picture, from 0 (odd)
    bool reaches; // pictures of the frames a 25 fps conversion takes are decoded from it
};

const QList<PassedOver> &passedOverCases()
{
    static const QList<PassedOver> cases {
        // Each P-picture refers to the one before it.
        {"h264", {"-c:v", "libx264", "-x264-params", "keyint=16:bframes=0:scenecut=0:slices=2"}, 7, true},
        {"hevc",
         {"-c:v", "libx265", "-x265-params", "log-level=error:keyint=16:bframes=0:scenecut=0:slices=2"},
         7,
         true},
        // In decoding order I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 P12 …: frame 9 is a P-picture that B8 (taken)
        // and the P-pictures after it refer to; frame 7 a B-picture, which nothing refers to.
        {"mpeg2", {"-c:v", "mpeg2video", "-bf", "2", "-g", "16", "-q:v", "3"}, 9, true},
        {"mpeg2-b", {"-c:v", "mpeg2video", "-bf", "2", "-g", "16", "-q:v", "3"}, 7, false},
        // … I12 B10 B11 P15 B13 B14: the conversion seeks to the keyframe that is frame 12 (its decoder
        // works on one picture at a time), and frame 15 is decoded before that keyframe comes out.
        {"mpeg2-seek", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-q:v", "3"}, 15, true},
        // I0 P2 B1 P4 B3 …: the B-pictures, all on odd frames, are referred to by none.
        {"h264-b",
         {"-c:v",
          "libx264",
          "-x264-params",
          "keyint=16:bframes=1:b-pyramid=none:b-adapt=0:scenecut=0:slices=2"},
         7,
         false},
        // Frame 7 is the P-picture just before the keyframe that is frame 8.
        {"h264-k",
         {"-c:v", "libx264", "-x264-params", "keyint=8:min-keyint=8:bframes=0:scenecut=0:slices=2"},
         7,
         false},
    };
    return cases;
}

// Zeroes the second slice of the picture in `packet` after the first bytes of its header; false when
// the picture has no second slice.
bool zeroSecondSlice(QByteArray &bytes, const Packet &packet, const QString &kind)
{
    const QByteArray picture = bytes.mid(packet.pos, packet.size);
    qsizetype from = -1, to = -1;
    if (kind.startsWith("mpeg2")) {
        // Slices start with 00 00 01 01 … 00 00 01 AF, then 5 bits of quantiser scale and one extra bit.
        int slices = 0;
        for (qsizetype at = picture.indexOf(QByteArray("\0\0\1", 3)); at >= 0 && at + 4 < picture.size();
             at = picture.indexOf(QByteArray("\0\0\1", 3), at + 3)) {
            const uchar code = uchar(picture[at + 3]);
            if (from >= 0) {
                to = at;
                break;
            }
            if (code >= 0x01 && code <= 0xAF && ++slices == 2)
                from = at + 5;
        }
        if (from >= 0 && to < 0)
            to = picture.size();
    } else {
        // Units led by their length in 4 bytes; a slice's unit header is 1 byte (H.264) or 2 (HEVC).
        const bool hevc = kind.startsWith("hevc");
        int slices = 0;
        for (qsizetype at = 0; at + 5 < picture.size();) {
            const qsizetype length = qFromBigEndian<quint32>(picture.constData() + at);
            const uchar header = uchar(picture[at + 4]);
            const bool slice
                = hevc ? ((header >> 1) & 0x3f) < 32 : ((header & 0x1f) == 1 || (header & 0x1f) == 5);
            if (slice && ++slices == 2) {
                from = at + 4 + (hevc ? 2 : 1);
                to = at + 4 + length;
                break;
            }
            at += 4 + length;
        }
    }
    if (from < 0 || to > picture.size() || to <= from)
        return false;
    bytes.replace(packet.pos + from, to - from, QByteArray(to - from, '\0'));
    return true;
}

QString passedOverMedia(const QString &name)
{
    static const QString error = [] {
        using ConvertFixtures::path;
        for (const PassedOver &c : passedOverCases()) {
            const QString whole = path(QStringLiteral("long-%1.mov").arg(c.kind));
            const QString damaged = path(QStringLiteral("passed-%1.mov").arg(c.kind));
            const QString e = ConvertFixtures::ffmpeg(
                QStringList {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=50", "-frames:v", "16"} + c.encoding
                + QStringList {whole});
            if (!e.isEmpty())
                return e;
            // The frame of each packet is its place in time.
            QList<Packet> timed = picturePackets(whole);
            std::sort(
                timed.begin(), timed.end(), [](const Packet &a, const Packet &b) { return a.pts < b.pts; });
            if (timed.size() != 16 || timed[c.frame].key)
                return QStringLiteral("%1 holds %2 pictures").arg(whole).arg(timed.size());
            QByteArray bytes = contentOf(whole);
            if (!zeroSecondSlice(bytes, timed[c.frame], c.kind))
                return QStringLiteral("frame %1 of %2 has no second slice").arg(c.frame).arg(whole);
            writeFile(damaged, bytes);
            if (ConvertFixtures::toolReports(damaged).isEmpty())
                return QStringLiteral("the ffmpeg tool reports no error for %1").arg(damaged);
        }
        return QString();
    }();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return ConvertFixtures::path(name);
}

const QRegularExpression damagedClipMessage(
    QStringLiteral("^(\\d+) of %1 frames of damaged\\.mov could not be decoded \\(frames? [0-9–, and]+\\)$")
        .arg(clipFrames));

} // namespace

TEST(DamagedSource, ADamagedClipFailsItsRowNamingTheFramesAndTheRestOfTheBatchConverts)
{
    // The TGA output reads converted pictures; the MOV output takes the decoder's own pictures.
    const QList<std::pair<QString, QString>> cases {{"TGA Sequence", "whole"},
                                                    {"QuickTime MOV", "whole.mov"}};
    for (const auto &[format, goodOutput] : cases) {
        SCOPED_TRACE(format.toStdString());
        TestFolder dest;
        EngineProcess engine;
        const QJsonObject result = engine.call("convert",
                                               makeJob(format,
                                                       "1080p25",
                                                       dest.path(),
                                                       {{"clip", clip("damaged.mov"), "", "damaged.mov"},
                                                        {"clip", clip("whole.mov"), "", "whole.mov"}}));
        EXPECT_EQ(result["converted"], 1);
        EXPECT_EQ(result["failed"], 1);

        const QJsonObject failed = lastItem(engine, 0, "row1");
        EXPECT_EQ(failed["status"], "error");
        const QRegularExpressionMatch match = damagedClipMessage.match(failed["message"].toString());
        ASSERT_TRUE(match.hasMatch()) << failed["message"].toString().toStdString();
        // A quarter of the picture bytes is gone: at least three whole frames of sixteen.
        EXPECT_GE(match.captured(1).toInt(), 3);
        EXPECT_LT(match.captured(1).toInt(), clipFrames);
        EXPECT_TRUE(result["problems"].toArray().first().toString().contains("could not be decoded"));

        EXPECT_EQ(lastItem(engine, 0, "row2")["status"], "done");
        // Nothing of the damaged row is left, finished-looking or hidden.
        EXPECT_EQ(outputsIn(dest.path()), QStringList {goodOutput});
        EXPECT_TRUE(engine.strayLines().isEmpty());
    }
}

TEST(DamagedSource, ADamagedOrCutShortTgaFrameFailsTheSequenceNamingTheFrame)
{
    TestFolder frames;
    for (const QString name : {"WIPE_A0001.tga", "WIPE_A0002.tga", "WIPE_A0003.tga"})
        frames.copy(ConvertFixtures::path(name), name);
    const QString cut = frames.file("WIPE_A0002.tga");
    QFile::resize(cut, QFileInfo(cut).size() / 2);

    TestFolder dest;
    EngineProcess engine;
    const QJsonObject result
        = engine.call("convert",
                      makeJob("TGA Sequence",
                              "1080p25",
                              dest.path(),
                              {{"sequence", frames.file("WIPE_A0001.tga"), "", "WIPE_A"}}));
    EXPECT_EQ(result["failed"], 1);
    EXPECT_EQ(lastItem(engine, 0, "row1")["message"].toString().toStdString(),
              "1 of 3 frames of WIPE_A could not be read (frame 2). WIPE_A0002.tga is cut short");
    EXPECT_EQ(outputsIn(dest.path()), QStringList {});
}

TEST(DamagedSource, AStoreClipThatLostItsEndFailsNamingTheMissingFrames)
{
    // Written by the engine from the four-frame keyed clip, then cut in the middle of its third frame.
    const QList<std::pair<QString, QString>> stores {{"Kahuna SWS", "77.SWS"}, {"K-Frame EIF", "0077.eif"}};
    for (const auto &[format, name] : stores) {
        SCOPED_TRACE(format.toStdString());
        TestFolder store;
        EngineProcess engine;
        ASSERT_EQ(engine.call("convert",
                              makeJob(format,
                                      "1080i50",
                                      store.path(),
                                      {{"clip", ConvertFixtures::path("keyed.mov"), "77"}}))["converted"],
                  1);
        const int64_t frameBytes = 1920 * 1080 * 4;
        const QString kind = format == "Kahuna SWS" ? "sws" : "eif";
        QFile::resize(store.file(name), 512 + frameBytes * 5 / 2);

        TestFolder dest;
        QJsonObject job
            = makeJob("QuickTime MOV", "1080i50", dest.path(), {{kind, store.file(name), "Opener"}});
        job["inputType"] = format == "Kahuna SWS" ? "from_sws" : "from_eif";
        EXPECT_EQ(engine.call("convert", job)["failed"], 1);
        EXPECT_EQ(lastItem(engine, 0, "row1")["message"].toString().toStdString(),
                  QStringLiteral("2 of 4 frames of %1 could not be read (frames 3–4). %1 is cut short")
                      .arg(name)
                      .toStdString());
        EXPECT_EQ(outputsIn(dest.path()), QStringList {});
    }
}

TEST(DamagedSource, AClipCutWhileItIsReadGivesNoStandInForItsLostFrames)
{
    TestFolder folder;
    const QString path = folder.copy(clip("whole.mov"), "cut.mov");
    std::unique_ptr<MediaSource> source = MediaSource::open(path);
    const SourceInfo &info = source->info();
    ASSERT_EQ(info.frames, clipFrames);
    std::vector<uint8_t> rgba(size_t(info.width) * size_t(info.height) * 4);
    source->readFrame(0, rgba.data(), info.width * 4);

    // The file loses its second half (its index is already read): the frames that were there can no
    // longer be made, and none is made of another.
    QFile::resize(path, QFileInfo(path).size() / 2);
    int lost = 0;
    for (int64_t index = 1; index < clipFrames; ++index) {
        try {
            source->readFrame(index, rgba.data(), info.width * 4);
            EXPECT_EQ(lost, 0) << "frame " << index << " came after a lost frame";
        } catch (const FrameUndecodable &error) {
            EXPECT_EQ(error.frame(), index);
            EXPECT_EQ(error.text(),
                      QStringLiteral("Frame %1 of cut.mov could not be decoded.").arg(index + 1));
            ++lost;
        }
    }
    EXPECT_GE(lost, clipFrames / 2 - 1);
}

TEST(DamagedSource, ACutShortClipCountsItsFramesAlikeInScanThePlayerAndItsConversion)
{
    // What the file claims is listed in scan and the player alike, the frames it still holds are
    // shown, and the rest are refused with their reason, as the conversion names them.
    struct Case
    {
        QString name;
        int frames; // the frames its header claims
        int minHeld; // the cut leaves at least that many
        QString refusal; // the player's reason for a frame it lost ("%1": the frame, from 1)
        QString message; // the conversion's ("%1" … "%4": lost, claimed, "s" for several, where)
    };
    const QList<Case> cases {
        {"cut.mov",
         clipFrames,
         4,
         "Frame %1 of cut.mov could not be decoded.",
         "%1 of %2 frames of cut.mov could not be decoded (frame%3 %4)"},
        // Written by the engine from the four-frame keyed clip (with sound) at 720p50 (eight frames),
        // then cut in the middle of its third frame: its sound, stored after the frames, is gone.
        {"7.SWS",
         8,
         2,
         "7.SWS is cut short.",
         "%1 of %2 frames of 7.SWS could not be read (frame%3 %4). 7.SWS is cut short"},
        {"0007.eif",
         8,
         2,
         "0007.eif is cut short.",
         "%1 of %2 frames of 0007.eif could not be read (frame%3 %4). 0007.eif is cut short"},
    };

    TestFolder folder;
    EngineProcess engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QString path;
        QString kind = "clip";
        if (c.name.endsWith(".mov")) {
            // The index first, so that the clip opens once its end is cut off.
            const QString whole = folder.file("front.mov");
            ASSERT_EQ(ConvertFixtures::ffmpeg({"-f",
                                               "lavfi",
                                               "-i",
                                               "testsrc2=s=64x36:r=25",
                                               "-frames:v",
                                               QString::number(c.frames),
                                               "-c:v",
                                               "prores_ks",
                                               "-profile:v",
                                               "3",
                                               "-movflags",
                                               "+faststart",
                                               whole}),
                      QString());
            path = folder.truncatedCopy(whole, c.name, QFileInfo(whole).size() * 6 / 10);
        } else {
            const bool sws = c.name.endsWith(".SWS");
            ASSERT_EQ(engine.call("convert",
                                  makeJob(sws ? "Kahuna SWS" : "K-Frame EIF",
                                          "720p50",
                                          folder.path(),
                                          {{"clip", ConvertFixtures::path("keyed.mov"), "7"}}))["converted"],
                      1);
            path = folder.file(c.name);
            QFile::resize(path, 512 + int64_t(1280) * 720 * 4 * 5 / 2);
            kind = sws ? "sws" : "eif";
        }

        const QJsonObject scanned = engine.call("scan", {{"paths", QJsonArray {path}}, {"current", ""}});
        const QJsonObject item = scanned["items"].toArray().first().toObject();
        EXPECT_EQ(item["frames"].toInt(), c.frames);
        EXPECT_EQ(item["duration"].toString().right(2).toInt(), c.frames);
        EXPECT_EQ(item["hasAudio"], false);

        const QJsonObject opened = engine.call("player_open", {{"path", path}, {"slots", 2}});
        EXPECT_EQ(opened["frames"].toInt(), c.frames);
        EXPECT_EQ(opened["hasAudio"], false);
        int held = 0;
        while (held < c.frames
               && engine.request("player_frame", {{"index", held}, {"slot", 0}})["ok"] == true)
            ++held;
        EXPECT_GE(held, c.minHeld);
        EXPECT_LT(held, c.frames);
        for (int index = held; index < c.frames; ++index)
            EXPECT_EQ(engine.request("player_frame", {{"index", index}, {"slot", 1}})["error"].toString(),
                      c.refusal.arg(index + 1));

        TestFolder dest;
        QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), {{kind, path, ""}});
        if (kind != "clip")
            job["inputType"] = "from_" + kind;
        EXPECT_EQ(engine.call("convert", job)["failed"], 1);
        const int lost = c.frames - held;
        EXPECT_EQ(lastItem(engine, 0, "row1")["message"].toString().toStdString(),
                  c.message.arg(lost)
                      .arg(c.frames)
                      .arg(lost > 1 ? "s" : "")
                      .arg(lost > 1 ? QStringLiteral("%1–%2").arg(held + 1).arg(c.frames)
                                    : QString::number(held + 1))
                      .toStdString());
        EXPECT_EQ(outputsIn(dest.path()), QStringList {});
    }
}

TEST(DamagedSource, ThePlayerRefusesAnUndecodableFrameAndShowsTheOthers)
{
    EngineProcess engine;
    const QJsonObject info = engine.call("player_open", {{"path", clip("damaged.mov")}, {"slots", 2}});
    ASSERT_EQ(info["frames"], clipFrames);
    // The frames refused when played in order, and when stepped through backwards (a seek each time):
    // the same frames, each with its reason, and every other frame shown.
    auto refusedFrames = [&](bool backwards) {
        QList<int> refused;
        for (int i = 0; i < clipFrames; ++i) {
            const int index = backwards ? clipFrames - 1 - i : i;
            const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", index % 2}});
            if (reply["ok"] == true)
                continue;
            EXPECT_EQ(reply["error"],
                      QStringLiteral("Frame %1 of damaged.mov could not be decoded.").arg(index + 1));
            refused.prepend(index);
        }
        std::sort(refused.begin(), refused.end());
        return refused;
    };
    const QList<int> inOrder = refusedFrames(false);
    EXPECT_GE(inOrder.size(), 3);
    EXPECT_LT(inOrder.size(), clipFrames / 2);
    EXPECT_EQ(refusedFrames(true), inOrder);
}

TEST(DamagedSource, DamagedJpegHevcH264Mpeg4AndRunLengthTgaPicturesFailTheirRowsAndTheirOriginalsConvert)
{
    struct Case
    {
        JobRow row;
        const char *message; // the whole message, or empty for a clip whose frames are checked below
        int frames = 0; // such a clip's frames
        int damaged = 0; // its damaged picture (from 1), which is named
        int first = 0, last = 0; // the frames that may be named with it: those that refer to it
    };
    const QString shots = damagedMedia("SHOT0001.tga");
    const QList<Case> cases {
        {{"still", damagedMedia("cut.jpg"), ""}, "cut.jpg could not be decoded"},
        {{"clip", damagedMedia("halves.mov"), ""},
         "2 of 12 frames of halves.mov could not be decoded (frames 4 and 9)"},
        {{"clip", damagedMedia("flips.mov"), ""},
         "2 of 12 frames of flips.mov could not be decoded (frames 3 and 8)"},
        {{"clip", damagedMedia("hevc-flips.mov"), ""}, "", 30, 11, 11, 20},
        {{"clip", damagedMedia("hevc-zeros.mov"), ""}, "", 30, 11, 11, 20},
        // Frames 5 and 6 are B-frames that refer to frame 7.
        {{"clip", damagedMedia("h264-flips.mp4"), ""}, "", 25, 7, 5, 12},
        {{"clip", damagedMedia("h264-zeros.mp4"), ""}, "", 25, 7, 5, 12},
        // Frames 2 and 3 are B-frames that refer to frame 4 (the decoder marks them too).
        {{"clip", damagedMedia("mpeg4-flips.mov"), ""}, "", 25, 4, 2, 12},
        {{"sequence", shots, "", "SHOT"},
         "1 of 12 frames of SHOT could not be read (frame 11). SHOT0011.tga is damaged"},
    };
    // The healthy files they were made from convert in the same run.
    QList<JobRow> rows;
    for (const Case &c : cases)
        rows.append(c.row);
    for (const char *name : {"whole.jpg", "mjpeg.mov", "hevc.mov", "h264.mp4", "mpeg4.mov"})
        rows.append({name == QLatin1String("whole.jpg") ? "still" : "clip", damagedMedia(name), ""});

    TestFolder dest;
    EngineProcess engine;
    const QJsonObject result = engine.call("convert", makeJob("QuickTime MOV", "1080p25", dest.path(), rows));
    EXPECT_EQ(result["failed"], cases.size());
    EXPECT_EQ(result["converted"], 5);
    for (int n = 0; n < cases.size(); ++n) {
        const Case &c = cases[n];
        SCOPED_TRACE(c.row.path.toStdString());
        const QJsonObject item = lastItem(engine, 0, QStringLiteral("row%1").arg(n + 1));
        EXPECT_EQ(item["status"].toString(), "error");
        const QString message = item["message"].toString();
        if (*c.message) {
            EXPECT_EQ(message.toStdString(), c.message);
            continue;
        }
        // The damaged picture is named, and only frames that refer to it may be.
        const std::set<int> frames = damageNamedIn(message).all();
        EXPECT_TRUE(message.contains(QStringLiteral(" of %1 frames of ").arg(c.frames)))
            << message.toStdString();
        EXPECT_TRUE(frames.count(c.damaged)) << message.toStdString();
        EXPECT_TRUE(!frames.empty() && *frames.begin() >= c.first && *frames.rbegin() <= c.last)
            << message.toStdString();
    }
    for (int n = cases.size() + 1; n <= rows.size(); ++n)
        EXPECT_EQ(lastItem(engine, 0, QStringLiteral("row%1").arg(n))["status"].toString(), "done") << n;
    // Only the healthy files' outputs are there.
    EXPECT_EQ(outputsIn(dest.path()),
              (QStringList {"h264.mov", "hevc.mov", "mjpeg.mov", "mpeg4.mov", "whole.mov"}));
}

TEST(DamagedSource, ThePlayerRefusesTheDamagedPicturesOfMjpegHevcH264AndMpeg4ClipsInAnyOrder)
{
    EngineProcess engine;
    for (const char *name : {"flips.mov",
                             "halves.mov",
                             "hevc-flips.mov",
                             "hevc-zeros.mov",
                             "h264-flips.mp4",
                             "h264-zeros.mp4",
                             "mpeg4-flips.mov"}) {
        SCOPED_TRACE(name);
        const QJsonObject info = engine.call("player_open", {{"path", damagedMedia(name)}, {"slots", 2}});
        const int frames = info["frames"].toInt();
        // Refused in order, and stepping backwards (a seek each time): the same frames.
        auto refusedFrames = [&](bool backwards) {
            std::set<int> refused;
            for (int i = 0; i < frames; ++i) {
                const int index = backwards ? frames - 1 - i : i;
                const QJsonObject reply
                    = engine.request("player_frame", {{"index", index}, {"slot", index % 2}});
                if (reply["ok"] == true)
                    continue;
                EXPECT_EQ(reply["error"],
                          QStringLiteral("Frame %1 of %2 could not be decoded.").arg(index + 1).arg(name));
                refused.insert(index);
            }
            return refused;
        };
        const std::set<int> inOrder = refusedFrames(false);
        EXPECT_EQ(refusedFrames(true), inOrder);
        if (QLatin1String(name) == QLatin1String("flips.mov"))
            EXPECT_EQ(inOrder, (std::set<int> {2, 7}));
        else if (QLatin1String(name) == QLatin1String("halves.mov"))
            EXPECT_EQ(inOrder, (std::set<int> {3, 8}));
        else if (QLatin1String(name).startsWith(QLatin1String("hevc")))
            EXPECT_TRUE(inOrder.count(10) && *inOrder.rbegin() < 20);
        else if (QLatin1String(name).startsWith(QLatin1String("h264")))
            EXPECT_TRUE(inOrder.count(6) && *inOrder.begin() >= 4 && *inOrder.rbegin() < 12);
        else
            EXPECT_TRUE(inOrder.count(3) && *inOrder.begin() >= 1 && *inOrder.rbegin() < 12);
    }
}

TEST(DamagedSource, APicturePassedOverByAChangeOfRateFailsItsRowWhereThePicturesTakenAreDecodedFromIt)
{
    // At 50 fps every damaged picture is met and refused. At 25 fps it is passed over: the row fails,
    // naming it and the frames taken that are decoded from it, where such frames are taken (in MOV and
    // in a 25 fps standard), and converts as its healthy file does where none is.
    const QList<PassedOver> &cases = passedOverCases();
    QList<JobRow> rows;
    for (const PassedOver &c : cases)
        rows.append({"clip", passedOverMedia(QStringLiteral("passed-%1.mov").arg(c.kind)), ""});
    TestFolder dest50, dest25, healthy, standard;
    EngineProcess engine;
    QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest50.path(), rows);
    job["movFPS"] = "50";
    EXPECT_EQ(engine.call("convert", job)["failed"], cases.size());
    for (int n = 0; n < cases.size(); ++n) {
        EXPECT_EQ(lastItem(engine, 0, QStringLiteral("row%1").arg(n + 1))["message"].toString().toStdString(),
                  QStringLiteral("1 of 16 frames of passed-%1.mov could not be decoded (frame %2)")
                      .arg(cases[n].kind)
                      .arg(cases[n].frame + 1)
                      .toStdString());
    }

    EXPECT_EQ(engine.call("convert", makeJob("QuickTime MOV", "1080p25", dest25.path(), rows))["failed"],
              std::count_if(cases.begin(), cases.end(), [](const PassedOver &c) { return c.reaches; }));
    QList<JobRow> wholeRows, standardRows;
    for (int n = 0; n < cases.size(); ++n) {
        const PassedOver &c = cases[n];
        SCOPED_TRACE(c.kind);
        const QJsonObject item = lastItem(engine, 0, QStringLiteral("row%1").arg(n + 1));
        if (!c.reaches) {
            EXPECT_EQ(item["status"], "done") << item["message"].toString().toStdString();
            wholeRows.append({"clip", passedOverMedia(QStringLiteral("long-%1.mov").arg(c.kind)), ""});
            continue;
        }
        standardRows.append(rows[n]);
        EXPECT_EQ(item["status"], "error");
        // The damaged picture is named as such, apart from the frames taken (even from 0) that may
        // depend on it, those after it in decoding order: the frames after it, and B-pictures shown just
        // before it.
        const QString message = item["message"].toString();
        EXPECT_TRUE(message.contains(QStringLiteral(" of 16 frames of passed-%1.mov ").arg(c.kind)))
            << message.toStdString();
        const NamedDamage named = damageNamedIn(message);
        EXPECT_EQ(named.damaged, std::set<int> {c.frame + 1}) << message.toStdString();
        EXPECT_TRUE(!named.dependent.empty()
                    && std::all_of(named.dependent.begin(),
                                   named.dependent.end(),
                                   [&](int frame) { return frame % 2 == 1 && frame >= c.frame - 1; }))
            << message.toStdString();
    }

    // Where no picture taken is decoded from the damaged one, the clip is its healthy file's.
    EXPECT_EQ(
        engine.call("convert", makeJob("QuickTime MOV", "1080p25", healthy.path(), wholeRows))["failed"], 0);
    for (const PassedOver &c : cases) {
        if (c.reaches)
            continue;
        SCOPED_TRACE(c.kind);
        std::unique_ptr<MediaSource> passed
            = MediaSource::open(dest25.file(QStringLiteral("passed-%1.mov").arg(c.kind)));
        std::unique_ptr<MediaSource> whole
            = MediaSource::open(healthy.file(QStringLiteral("long-%1.mov").arg(c.kind)));
        const SourceInfo &info = passed->info();
        ASSERT_EQ(info.frames, 8);
        ASSERT_EQ(whole->info().frames, 8);
        std::vector<uint8_t> a(size_t(info.width) * info.height * 4), b(a.size());
        for (int64_t frame = 0; frame < 8; ++frame) {
            passed->readFrame(frame, a.data(), info.width * 4);
            whole->readFrame(frame, b.data(), info.width * 4);
            EXPECT_TRUE(a == b) << "frame " << frame;
        }
    }

    // A 25 fps standard takes the same frames; a clip whose damage reaches none of them is written.
    standardRows.append(rows[3]);
    ASSERT_EQ(QFileInfo(rows[3].path).fileName(), "passed-mpeg2-b.mov");
    const QJsonObject sequences
        = engine.call("convert", makeJob("TGA Sequence", "1080p25", standard.path(), standardRows));
    EXPECT_EQ(sequences["failed"], standardRows.size() - 1);
    EXPECT_EQ(outputsIn(standard.path()), QStringList {"passed-mpeg2-b"});
    EXPECT_TRUE(engine.strayLines().isEmpty());
}
