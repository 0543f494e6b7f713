// The player's frames of every kind of healthy clip the ffmpeg tool writes here, asked for in a
// shuffled order through the engine's real protocol, each against the tool's own decode of that frame.
#include "EngineProcess.h"
#include "JobText.h"
#include "PlayerFixtures.h"
#include "TestFolder.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <numeric>
#include <random>

using PlayerFixtures::compare;
using PlayerFixtures::Difference;
using PlayerFixtures::engineSwsFlags;
using PlayerFixtures::ffmpegFrames;
using PlayerFixtures::MappedBuffer;

namespace {

// A moving pattern (each picture well apart from the next), with a key where `alpha`.
QString pattern(int width, int height, int rate, const char *pixels, bool alpha = false)
{
    return QStringLiteral("color=c=gray:s=%1x%2:r=%3:d=1.2,format=%4,geq=lum='128+90*sin((X+T*75)/5)+Y/3'"
                          ":cb='128+40*sin((Y+T*25)/7)':cr='128+30*cos((X-T*50)/9)'%5")
        .arg(width)
        .arg(height)
        .arg(rate)
        .arg(QLatin1String(pixels), alpha ? QStringLiteral(":a='X*255/W'") : QString());
}

struct ClipKind
{
    const char *label;
    const char *file;
    QString source; // the lavfi graph
    QStringList encode; // the tool's output options
};

// Runs the tool quietly; its error text, empty on success.
QString runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start("ffmpeg", QStringList {"-nostdin", "-v", "error", "-y"} + arguments);
    if (!tool.waitForFinished(TestWait::hangMs) || tool.exitCode() != 0)
        return QString::fromLocal8Bit(tool.readAllStandardError()).trimmed() + " (ffmpeg "
               + arguments.join(' ') + ")";
    return {};
}

const QString plain = pattern(160, 96, 25, "yuv420p");

const std::vector<ClipKind> &clipKinds()
{
    static const std::vector<ClipKind> kinds {
        {"H.264, B-frames, open GOP",
         "h264.mp4",
         plain,
         {"-c:v", "libx264", "-bf", "3", "-g", "12", "-x264-params", "open-gop=1"}},
        {"H.264 10-bit",
         "h264-10.mov",
         pattern(160, 96, 25, "yuv420p10le"),
         {"-c:v", "libx264", "-pix_fmt", "yuv420p10le", "-bf", "2", "-g", "12"}},
        {"H.264 MBAFF",
         "h264-mbaff.mp4",
         pattern(160, 96, 50, "yuv420p") + ",interlace",
         {"-c:v", "libx264", "-flags", "+ildct+ilme", "-x264-params", "tff=1", "-g", "12"}},
        {"HEVC",
         "hevc.mp4",
         plain,
         {"-c:v", "libx265", "-x265-params", "log-level=error:keyint=12:bframes=3"}},
        {"HEVC 10-bit",
         "hevc-10.mkv",
         pattern(160, 96, 25, "yuv420p10le"),
         {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error:keyint=12"}},
        {"VP9", "vp9.webm", plain, {"-c:v", "libvpx-vp9", "-g", "12", "-b:v", "300k"}},
        {"AV1", "av1.mkv", plain, {"-c:v", "libaom-av1", "-cpu-used", "8", "-g", "12", "-b:v", "200k"}},
        {"MPEG-2 in a transport stream starting at 10 s",
         "mpeg2.ts",
         plain,
         {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-output_ts_offset", "10"}},
        {"MPEG-2 in MXF", "mpeg2.mxf", plain, {"-c:v", "mpeg2video", "-bf", "2", "-g", "12"}},
        {"MPEG-4 Part 2 in MP4", "mpeg4.mp4", plain, {"-c:v", "mpeg4", "-bf", "2", "-g", "12", "-q:v", "3"}},
        {"MJPEG", "mjpeg.mov", pattern(160, 96, 25, "yuvj422p"), {"-c:v", "mjpeg", "-q:v", "3"}},
        {"DNxHR", "dnxhr.mov", pattern(256, 144, 25, "yuv422p"), {"-c:v", "dnxhd", "-profile:v", "dnxhr_lb"}},
        {"ProRes 4444 with alpha",
         "prores.mov",
         pattern(160, 96, 25, "yuva444p", true),
         {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-alpha_bits", "8"}},
        {"FFV1", "ffv1.mkv", plain, {"-c:v", "ffv1"}},
        {"PNG with alpha",
         "png.mov",
         pattern(160, 96, 25, "yuva444p", true),
         {"-c:v", "png", "-pix_fmt", "rgba"}},
        {"QTRLE with alpha",
         "qtrle.mov",
         pattern(160, 96, 25, "yuva444p", true),
         {"-c:v", "qtrle", "-pix_fmt", "argb"}},
        {"H.264 starting at 10 s",
         "h264-start.mkv",
         plain,
         {"-c:v", "libx264", "-bf", "2", "-g", "12", "-output_ts_offset", "10"}},
        {"H.264 at 29.97",
         "h264-2997.mp4",
         pattern(160, 96, 30, "yuv420p") + ",fps=30000/1001",
         {"-c:v", "libx264", "-bf", "2", "-g", "12"}},
        {"H.264 at 59.94",
         "h264-5994.mkv",
         pattern(160, 96, 60, "yuv420p") + ",fps=60000/1001",
         {"-c:v", "libx264", "-bf", "2", "-g", "12"}},
    };
    return kinds;
}

// The clips, made once per test program; a kind whose encoder this tool lacks is left out with a note.
struct Sweep
{
    QTemporaryDir folder;
    std::vector<std::pair<const ClipKind *, QString>> clips;
    QStringList notes;
};

const Sweep &sweep()
{
    static Sweep *made = [] {
        auto *s = new Sweep;
        for (const ClipKind &kind : clipKinds()) {
            const QString path = s->folder.filePath(QLatin1String(kind.file));
            const QString error
                = runTool(QStringList {"-f", "lavfi", "-i", kind.source} + kind.encode + QStringList {path});
            if (error.isEmpty())
                s->clips.emplace_back(&kind, path);
            else
                s->notes.append(QStringLiteral("%1 left out: %2").arg(QLatin1String(kind.label), error));
        }
        // An edit list: a clip's copy that starts 0.3 s in, between its keyframes.
        const QString whole = s->folder.filePath("whole.mp4");
        const QString edited = s->folder.filePath("edit-list.mp4");
        if (runTool({"-f", "lavfi", "-i", plain, "-c:v", "libx264", "-bf", "2", "-g", "12", whole}).isEmpty()
            && runTool({"-ss", "0.3", "-i", whole, "-c", "copy", edited}).isEmpty()) {
            static const ClipKind editList {"H.264 with an edit list", "edit-list.mp4", {}, {}};
            s->clips.emplace_back(&editList, edited);
        }
        // A portrait clip: the same pictures, shown turned a quarter as its display matrix says.
        const QString turned = s->folder.filePath("turned.mp4");
        if (QFile::exists(whole)
            && runTool({"-i", whole, "-c", "copy", "-metadata:s:v:0", "rotate=270", turned}).isEmpty()) {
            static const ClipKind turnedKind {"H.264 turned by its display matrix", "turned.mp4", {}, {}};
            s->clips.emplace_back(&turnedKind, turned);
        }
        return s;
    }();
    return *made;
}

// The picture the tool decoded, within what a colour conversion changes (neighbouring pictures differ
// by ten levels and more on average).
::testing::AssertionResult samePicture(const QByteArray &shown, const QByteArray &tool)
{
    const Difference d = compare(shown, tool, 255);
    if (d.mean < 2.0 && d.largest <= 24)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "mean difference " << d.mean << ", largest " << d.largest;
}

// Opens `path` and asks for every frame, `first` first and then the others in a shuffled order, each
// compared with the tool's decode of that frame.
void playShuffled(EngineProcess &engine, const QString &path, int first, unsigned seed)
{
    const QJsonObject clip = engine.call("player_open", {{"path", path}, {"slots", 2}});
    const int frames = clip["frames"].toInt();
    const int64_t frameBytes = int64_t(clip["width"].toInt()) * clip["height"].toInt() * 4;
    const std::vector<QByteArray> tool = ffmpegFrames(path, frameBytes, {}, engineSwsFlags);
    ASSERT_EQ(frames, int(tool.size()));
    MappedBuffer buffer(clip);
    ASSERT_TRUE(buffer.isMapped());
    std::vector<int> order(static_cast<size_t>(frames));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    std::iter_swap(order.begin(), std::find(order.begin(), order.end(), std::min(first, frames - 1)));
    int wrong = 0;
    for (const int index : order) {
        const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", index % 2}});
        ASSERT_TRUE(reply["ok"].toBool())
            << "frame " << index << ": " << reply["error"].toString().toStdString();
        const ::testing::AssertionResult same = samePicture(buffer.slot(index % 2), tool[size_t(index)]);
        if (!same && ++wrong <= 3)
            ADD_FAILURE() << "frame " << index << ": " << same.message();
    }
    EXPECT_EQ(wrong, 0) << "of " << frames << " frames";
    engine.call("player_close");
}

} // namespace

TEST(PlayerSweep, EveryHealthyClipKindShowsTheFrameAskedForInAnyOrder)
{
    const Sweep &clips = sweep();
    for (const QString &note : clips.notes)
        std::cout << note.toStdString() << '\n';
    // The codecs the tool always has are never left out.
    EXPECT_GE(clips.clips.size(), 9u);
    EngineProcess engine;
    for (const auto &[kind, path] : clips.clips) {
        SCOPED_TRACE(kind->label);
        playShuffled(engine, path, 17, 29);
    }
}

TEST(PlayerSweep, MpegFourBFramesInAnAviShowTheFrameAskedForWhereverPlayingStarts)
{
    // Pictures held back by the decoder take their times from later packets, so where frame 0 lies is
    // only known from the start of the file; a clip first opened in its middle once showed every frame
    // one picture late. Packed B-frames besides hide a picture in the chunk before its own.
    const QString packed = PlayerFixtures::testMedia("PACKED_B.avi");
    const QString unpacked = PlayerFixtures::testMedia("UNPACKED_B.avi");
    if (!QFile::exists(packed) || !QFile::exists(unpacked))
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    for (const QString &path : {packed, unpacked}) {
        SCOPED_TRACE(path.toStdString());
        for (const int first : {37, 13, 49, 0}) {
            SCOPED_TRACE(first);
            EngineProcess engine;
            playShuffled(engine, path, first, unsigned(first) + 1);
        }
    }

    // The packed clip converts, every frame the tool's.
    TestFolder dest;
    EngineProcess engine;
    QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), {{"clip", packed, ""}});
    job["includeAudio"] = false;
    const QJsonObject result = engine.call("convert", job);
    ASSERT_EQ(result["converted"].toInt(), 1) << QJsonDocument(result).toJson().toStdString();
    const int64_t frameBytes = 64 * 36 * 4;
    const std::vector<QByteArray> written
        = ffmpegFrames(dest.file("PACKED_B.mov"), frameBytes, {}, engineSwsFlags);
    const std::vector<QByteArray> tool = ffmpegFrames(packed, frameBytes, {}, engineSwsFlags);
    ASSERT_EQ(written.size(), 50u);
    ASSERT_EQ(tool.size(), 50u);
    for (size_t n = 0; n < written.size(); ++n)
        EXPECT_TRUE(samePicture(written[n], tool[n])) << "frame " << n;
}
