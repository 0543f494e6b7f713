// Healthy clips and stills of every kind the ffmpeg tool here writes, tiny, through the engine's real
// protocol: none is refused, and every frame, as written by a conversion and as served by the player,
// matches the tool's own decode of that frame. The test media script makes the clips once, into
// testmedia/sweep/; each group of kinds is a test of its own, so that the groups run side by side.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "PlayerFixtures.h"
#include "TestFolder.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

using ConvertFixtures::ffmpeg;
using PlayerFixtures::compare;
using PlayerFixtures::Difference;
using PlayerFixtures::engineSwsFlags;

// A clip of the sweep, as scripts/make-testmedia.sh names it in testmedia/sweep/.
struct Kind
{
    const char *file;
    const char *encoder; // the ffmpeg tool's encoder the script makes it with
    const char *movFps = "25"; // the clip's own rate, so that a MOV keeps its frames one for one
    bool evenTiming = true; // false: which picture each frame shows is not compared
};

// Kinds that go together, converted in one run per rate and played by one engine. No kinds: the stills.
struct Group
{
    const char *name;
    QList<Kind> kinds;
};

void PrintTo(const Group &group, std::ostream *out)
{
    *out << group.name;
}

const QList<Group> &groups()
{
    static const QList<Group> list {
        {"H264",
         {{"h264-open-gop.mov", "libx264"},
          {"h264-10bit.mov", "libx264"},
          {"h264-mbaff.mov", "libx264"},
          {"h264-mp4.mp4", "libx264"},
          {"h264-mkv.mkv", "libx264"},
          {"h264-avi.avi", "libx264"},
          {"h264-flv.flv", "libx264"},
          {"h264-mbaff-ts.ts", "libx264"},
          {"start-time.ts", "libx264"}}},
        // H.264 in MXF, whose pictures' times are their decoding times; refreshed by stripes with no
        // keyframe after the first, and cut where a refresh begins; cut by an edit list; shown turned.
        {"H264TimesAndCuts",
         {{"h264-mxf.mxf", "libx264"},
          {"h264-open-gop-mxf.mxf", "libx264"},
          {"h264-intra-refresh.mp4", "libx264"},
          {"intra-refresh-cut.mkv", "libx264"},
          {"edit-list.mov", "libx264"},
          {"turned.mp4", "libx264"}}},
        {"Hevc",
         {{"hevc-8bit.mov", "libx265"},
          {"hevc-10bit.mov", "libx265"},
          {"hevc-mp4.mp4", "libx265"},
          {"hevc-mkv.mkv", "libx265"},
          {"hevc-ts.ts", "libx265"}}},
        {"Web",
         {{"vp9.webm", "libvpx-vp9"},
          {"vp8.webm", "libvpx"},
          {"av1.mkv", "libsvtav1"},
          {"av1-mp4.mp4", "libsvtav1"}}},
        {"Mpeg2",
         {{"mpeg2.mpg", "mpeg2video"},
          {"mpeg2-ts.ts", "mpeg2video"},
          {"mpeg2-mxf.mxf", "mpeg2video"},
          {"mpeg2-422-mxf.mxf", "mpeg2video"},
          {"imx-d10.mxf", "mpeg2video"}}},
        // Xvid packs B-frames into the chunks before them: its AVI lists more places than pictures.
        {"Mpeg4",
         {{"mpeg4.mov", "mpeg4"},
          {"mpeg4-avi.avi", "mpeg4"},
          {"xvid-avi.avi", "libxvid"},
          {"wmv2.wmv", "wmv2"}}},
        {"IntraAndRaw",
         {{"mjpeg.avi", "mjpeg"},
          {"mjpeg-mov.mov", "mjpeg"},
          {"prores.mov", "prores_ks"},
          {"dnxhr.mov", "dnxhd"},
          {"dnxhr-mxf.mxf", "dnxhd"},
          {"dnxhr-opatom.mxf", "dnxhd"},
          {"cfhd.mov", "cfhd"},
          {"ffv1.mkv", "ffv1"},
          {"jpeg2000-mxf.mxf", "jpeg2000"},
          {"dv-avi.avi", "dvvideo"},
          {"uyvy.mov", "rawvideo"},
          {"v210.mov", "v210"}}},
        {"Alpha",
         {{"png-alpha.mov", "png"},
          {"qtrle-alpha.mov", "qtrle"},
          {"prores-4444.mov", "prores_ks"},
          {"hap-alpha.mov", "hap"}}},
        // 29.97 and 59.94 fps; four pictures 40 ms apart, then four 80 ms apart.
        {"Rates",
         {{"rate-2997.mov", "libx264", "29.97"},
          {"rate-5994.mov", "prores_ks", "59.94"},
          {"variable-rate.mov", "libx264", "25", false}}},
        {"Stills", {}},
    };
    return list;
}

QList<Group> clipGroups()
{
    QList<Group> clips;
    for (const Group &group : groups()) {
        if (!group.kinds.isEmpty())
            clips.append(group);
    }
    return clips;
}

QString sweepFolder()
{
    return QStringLiteral(ORVANE_TESTMEDIA_DIR "/sweep");
}

QStringList toolEncoders()
{
    QProcess tool;
    tool.start("ffmpeg", {"-hide_banner", "-encoders"});
    tool.waitForFinished(TestWait::hangMs);
    QStringList names;
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 1)
            names.append(QString::fromLatin1(fields[1]));
    }
    return names;
}

// JPEG stills that must not be taken for damaged ones, made once in a folder of the test program's own:
// plain, with restart markers (the encoder writes them between slices), progressive, with data after the
// end marker (a second picture, other bytes), and a camera's portrait picture (EXIF orientation 6).
struct Stills
{
    QString folder;
    QStringList names;
    QString error;
};

const Stills &stills()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvane-test-XXXXXX"));
    static const Stills made = [] {
        EngineProcess::ensureApplication(); // for the picture writer's plug-ins
        Stills s {dir.path(), {}, {}};
        const QString plain = s.folder + "/plain.jpg";
        const QString still = QStringLiteral("testsrc2=s=160x90,gblur=sigma=1.5");
        QString error = ffmpeg({"-f", "lavfi", "-i", still, "-frames:v", "1", plain});
        if (error.isEmpty())
            error = ffmpeg({"-f",
                            "lavfi",
                            "-i",
                            still,
                            "-frames:v",
                            "1",
                            "-threads",
                            "4",
                            "-slices",
                            "4",
                            s.folder + "/restarts.jpg"});
        // The portrait picture's pattern is softer: turned, its colour detail runs across, where a
        // MOV's 4:2:2 halves it and this JPEG's centred chroma shifts it.
        if (error.isEmpty())
            error = ffmpeg({"-f",
                            "lavfi",
                            "-i",
                            "testsrc2=s=160x90,gblur=sigma=3",
                            "-frames:v",
                            "1",
                            s.folder + "/upright.jpg"});
        if (!error.isEmpty()) {
            s.error = error;
            return s;
        }
        QImageWriter progressive(s.folder + "/progressive.jpg", "jpeg");
        progressive.setProgressiveScanWrite(true);
        if (!progressive.write(QImage(plain)))
            s.error += "progressive.jpg: " + progressive.errorString() + u'\n';
        auto bytesOf = [&](const QString &name) {
            QFile file(s.folder + u'/' + name);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        };
        if (!bytesOf("restarts.jpg").contains("\xff\xdd") || !bytesOf("progressive.jpg").contains("\xff\xc2"))
            s.error += "restarts.jpg has no restart interval or progressive.jpg is not progressive\n";
        const QByteArray jpeg = bytesOf("plain.jpg");
        // EXIF orientation 6, a big-endian directory of one tag.
        const QByteArray exif("\xFF\xE1\x00\x22"
                              "Exif\0\0MM\x00\x2A\x00\x00\x00\x08\x00\x01"
                              "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00",
                              36);
        const QList<std::pair<QString, QByteArray>> trailed {
            {"two-pictures.jpg", jpeg + jpeg},
            {"trailing-bytes.jpg", jpeg + QByteArray(3000, '\x5a')},
            {"portrait.jpg", bytesOf("upright.jpg").left(2) + exif + bytesOf("upright.jpg").mid(2)}};
        for (const auto &[name, bytes] : trailed) {
            QFile out(s.folder + u'/' + name);
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
        }
        s.names = {"plain.jpg",
                   "restarts.jpg",
                   "progressive.jpg",
                   "two-pictures.jpg",
                   "trailing-bytes.jpg",
                   "portrait.jpg"};
        return s;
    }();
    return made;
}

// A source of a group: a clip of a kind the tool has an encoder for, or a still.
struct Source
{
    QString path;
    bool still = false;
    QString movFps;
    bool timed = true;
};

struct Media
{
    QList<Source> sources;
    QString error;
};

// The group's sources. A clip the script left out because the tool has no encoder for it is no
// source; one missing though the tool has its encoder is an error.
Media mediaOf(const Group &group)
{
    Media m;
    if (group.kinds.isEmpty()) {
        const Stills &s = stills();
        m.error = s.error;
        for (const QString &name : s.names)
            m.sources.append({s.folder + u'/' + name, true, "25", true});
        return m;
    }
    QStringList encoders;
    for (const Kind &kind : group.kinds) {
        const QString path = sweepFolder() + u'/' + kind.file;
        if (QFileInfo(path).size() > 0) {
            m.sources.append({path, false, kind.movFps, kind.evenTiming});
            continue;
        }
        if (encoders.isEmpty())
            encoders = toolEncoders();
        if (encoders.contains(kind.encoder))
            m.error += QStringLiteral("%1 is missing: bash scripts/make-testmedia.sh build\n").arg(path);
    }
    if (m.sources.isEmpty())
        m.error += "the ffmpeg tool has none of the encoders of this group's kinds\n";
    return m;
}

// Every picture of a file as R, G, B, A rows, in the order the tool decodes them (edit lists applied,
// turned upright as the file says), and their size.
struct Decode
{
    int width = 0;
    int height = 0;
    QList<QByteArray> frames;
};

Decode toolFrames(const QString &path, const char *swsFlags)
{
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start("ffmpeg",
               {"-nostdin",
                "-v",
                "error",
                "-i",
                path,
                "-sws_flags",
                swsFlags,
                "-fps_mode",
                "passthrough",
                "-f",
                "image2pipe",
                "-c:v",
                "pam",
                "-pix_fmt",
                "rgba",
                "-"});
    tool.waitForFinished(TestWait::hangMs);
    const QByteArray bytes = tool.readAllStandardOutput();
    // Each picture is a PAM header, its lines up to "ENDHDR", then its rows.
    Decode decode;
    for (qsizetype at = 0; at < bytes.size();) {
        static const QByteArray endOfHeader("ENDHDR\n");
        const qsizetype end = bytes.indexOf(endOfHeader, at);
        if (end < 0)
            break;
        int width = 0, height = 0;
        for (const QByteArray &line : bytes.mid(at, end - at).split('\n')) {
            if (line.startsWith("WIDTH "))
                width = line.mid(6).toInt();
            else if (line.startsWith("HEIGHT "))
                height = line.mid(7).toInt();
        }
        at = end + endOfHeader.size();
        const qsizetype frameBytes = qsizetype(width) * height * 4;
        if (frameBytes <= 0 || at + frameBytes > bytes.size())
            break;
        decode.width = width;
        decode.height = height;
        decode.frames.append(bytes.mid(at, frameBytes));
        at += frameBytes;
    }
    return decode;
}

// The scaler flags with which the tool reads `path` as the engine reads it: 8-bit YUV with subsampled
// chroma with the scaler's plain bicubic flags, deeper YUV with its chroma interpolated to full width and
// rounded exactly. (A MOV's pictures, made from the decoder's YUV, are set beside its source's with the
// latter for all YUV.)
const char *engineReadFlags(const QString &path)
{
    QProcess probe;
    probe.start("ffprobe",
                {"-v",
                 "error",
                 "-select_streams",
                 "v:0",
                 "-show_entries",
                 "stream=pix_fmt",
                 "-of",
                 "default=noprint_wrappers=1:nokey=1",
                 path});
    probe.waitForFinished(TestWait::hangMs);
    // A transport stream's programs list the stream a second time.
    const QByteArray format = probe.readAllStandardOutput().split('\n').constFirst().trimmed();
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(av_get_pix_fmt(format.constData()));
    const bool plain
        = desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->comp[0].depth == 8 && desc->log2_chroma_w > 0;
    return plain ? "bicubic" : engineSwsFlags;
}

// Peak signal-to-noise ratio of two equally long pictures, in dB (1000 for equal ones).
double psnr(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    return sum == 0 ? 1000 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// The player's pictures may differ from the tool's by a colour conversion's step or two.
constexpr int slack = 3;
// A written MOV is encoded again (ProRes, its chroma resampled to 4:2:2, some kinds by way of 8-bit RGB),
// so its frames are held to the tool's decode of their source frames by their signal-to-noise ratio:
// the same frame comes out at 38 to 56 dB, the frames beside it at 19 to 32 dB.
constexpr double matchingPsnr = 35.0;

class CleanClipSweep : public ::testing::TestWithParam<Group>
{
protected:
    void SetUp() override
    {
        if (!GetParam().kinds.isEmpty() && !QFileInfo::exists(sweepFolder()))
            GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";
    }
};

class CleanClipSweepAtHalfRate : public CleanClipSweep
{
};

// Converts the group's sources to MOV at their own rate divided by `step`, one run per rate: none is
// refused, and written frame k is the tool's decode of source frame k × step.
void convertEveryKind(const Group &group, int step)
{
    const Media m = mediaOf(group);
    ASSERT_TRUE(m.error.isEmpty()) << m.error.toStdString();

    QMap<QString, QList<Source>> byRate;
    for (const Source &source : m.sources)
        byRate[source.movFps].append(source);
    for (auto run = byRate.cbegin(); run != byRate.cend(); ++run) {
        TestFolder dest;
        QList<JobRow> rows;
        for (const Source &source : run.value())
            rows.append({source.still ? "still" : "clip", source.path, ""});
        QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), rows);
        job["movFPS"] = step == 1 ? run.key() : QString::number(run.key().toDouble() / step, 'g', 10);
        EngineProcess engine;
        const QJsonObject result = engine.call("convert", job, TestWait::hangMs);
        EXPECT_EQ(result["failed"], 0) << QJsonDocument(result["problems"].toArray()).toJson().toStdString();

        for (const Source &row : run.value()) {
            const QFileInfo file(row.path);
            SCOPED_TRACE(file.fileName().toStdString());
            const QString written = dest.file(file.completeBaseName() + ".mov");
            ASSERT_TRUE(QFileInfo::exists(written));
            const Decode source = toolFrames(row.path, engineSwsFlags);
            ASSERT_FALSE(source.frames.isEmpty());
            if (!row.timed)
                continue;
            const Decode output = toolFrames(written, engineSwsFlags);
            ASSERT_EQ(output.width, source.width);
            ASSERT_EQ(output.height, source.height);
            ASSERT_EQ(output.frames.size(), (source.frames.size() + step - 1) / step);
            for (int frame = 0; frame < output.frames.size(); ++frame) {
                const int taken = frame * step;
                const double same = psnr(output.frames[frame], source.frames[taken]);
                EXPECT_GE(same, matchingPsnr) << "frame " << frame;
                for (const int beside : {taken - 1, taken + 1}) {
                    if (beside >= 0 && beside < source.frames.size()) {
                        EXPECT_GT(same, psnr(output.frames[frame], source.frames[beside]))
                            << "frame " << frame;
                    }
                }
            }
        }
    }
}

// Opens the group's sources in the player and asks for their frames in the order `order` gives for a clip
// of n frames: each must be served, and match the tool's decode of that frame.
void playEveryKind(const Group &group, const std::function<QList<int>(int)> &order)
{
    const Media m = mediaOf(group);
    ASSERT_TRUE(m.error.isEmpty()) << m.error.toStdString();

    EngineProcess engine;
    for (const Source &source : m.sources) {
        SCOPED_TRACE(QFileInfo(source.path).fileName().toStdString());
        const QJsonObject clip = engine.call("player_open", {{"path", source.path}, {"slots", 4}});
        const int width = clip["width"].toInt(), height = clip["height"].toInt(),
                  frames = clip["frames"].toInt();
        const Decode reference = toolFrames(source.path, engineReadFlags(source.path));
        EXPECT_EQ(width, reference.width);
        EXPECT_EQ(height, reference.height);
        const bool sameSize = width == reference.width && height == reference.height;
        if (source.timed) {
            EXPECT_EQ(frames, reference.frames.size());
        }
        PlayerFixtures::MappedBuffer buffer(clip);
        ASSERT_TRUE(buffer.isMapped());
        const QList<int> indexes = order(frames);
        for (int step = 0; step < indexes.size(); ++step) {
            const int index = indexes[step];
            const int slot = step % 4;
            const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", slot}});
            EXPECT_EQ(reply["ok"], true) << index << ": " << reply["error"].toString().toStdString();
            if (!source.timed || !sameSize || index >= reference.frames.size() || reply["ok"] != true)
                continue;
            const Difference d = compare(buffer.slot(slot), reference.frames[index], slack);
            EXPECT_EQ(d.beyondSlack, 0) << "frame " << index << ", largest difference " << d.largest;
        }
    }
}

} // namespace

TEST_P(CleanClipSweep, EveryKindConvertsAndEachWrittenFrameIsTheToolsDecodeOfThatFrame)
{
    convertEveryKind(GetParam(), 1);
}

// At half its rate a clip's conversion passes every other picture over, and reads on past it to see
// whether a picture taken was decoded from a damaged one: no healthy clip is taken for damaged.
TEST_P(CleanClipSweepAtHalfRate, EveryKindAtHalfItsRateConvertsAndTakesEveryOtherFrame)
{
    convertEveryKind(GetParam(), 2);
}

TEST_P(CleanClipSweep, ThePlayerServesEveryFrameOfEveryKindInOrderAsTheToolDecodesIt)
{
    playEveryKind(GetParam(), [](int frames) {
        QList<int> indexes;
        for (int index = 0; index < frames; ++index)
            indexes.append(index);
        return indexes;
    });
}

// Each frame after a seek back to it from the frame after it and from the last frame: in an open-GOP
// H.264 clip (and the clip cut from it by an edit list) a seek lands on a keyframe whose decoder holds
// back the pictures after it that it decoded before it gave the keyframe out, in MPEG program and
// transport streams a seek lands between keyframes, and in the MXF files of H.264 the pictures' times
// are not the container's.
TEST_P(CleanClipSweep, ThePlayerServesEveryFrameOfEveryKindAfterASeekBack)
{
    playEveryKind(GetParam(), [](int frames) {
        QList<int> indexes;
        for (int index = frames - 2; index >= 0; --index)
            indexes += {frames - 1, index + 1, index};
        return indexes;
    });
}

namespace {
std::string groupName(const ::testing::TestParamInfo<Group> &info)
{
    return info.param.name;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, CleanClipSweep, ::testing::ValuesIn(groups()), groupName);
INSTANTIATE_TEST_SUITE_P(Kinds, CleanClipSweepAtHalfRate, ::testing::ValuesIn(clipGroups()), groupName);
