// Clips whose pictures' times are uneven (a change of rate, gaps) through the engine's real protocol:
// "scan", the player and "convert" lay them on one timeline, picture for picture as the ffmpeg tool's
// own rate conversion (its fps filter) does. Clips cut from a stream start where the tool starts them.
#include "EngineProcess.h"
#include "JobText.h"
#include "PlayerFixtures.h"
#include "TestFolder.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using PlayerFixtures::compare;
using PlayerFixtures::Difference;
using PlayerFixtures::engineSwsFlags;
using PlayerFixtures::ffmpegFrames;
using PlayerFixtures::MappedBuffer;

namespace {

constexpr int width = 64;
constexpr int height = 36;
constexpr int64_t frameBytes = int64_t(width) * height * 4;

QString media(const QString &name)
{
    return PlayerFixtures::testMedia(name);
}

// A picture the tool made of the same frame, within what a colour conversion (and a ProRes round trip)
// changes; its neighbours differ by ten levels and more on average.
::testing::AssertionResult samePicture(const QByteArray &shown, const QByteArray &tool)
{
    const Difference d = compare(shown, tool, 255);
    if (d.mean < 3.0 && d.largest <= 24)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "mean difference " << d.mean << ", largest " << d.largest;
}

struct UnevenClip
{
    const char *name;
    double fps;
    int frames;
    const char *duration;
};

// 1.6 s at 25 fps and 1.4 s at 50 fps, in an MKV that gives only the average rate and in a MOV; pictures
// 31–40 ten frames late; a 0.2 s gap after picture 15 of an MJPEG clip; flat greys at 25 then 50 fps.
// Each runs at the rate most of its pictures run at: a phone clip that drops from 30 to 24 fps (its
// container guesses 120), 30 fps with a 5 s gap and two pictures 64 µs apart (its MKV gives the average,
// 13.38), and 30 fps with two pictures at one time (the later shows, nothing after it moves). So do those
// whose MKV gives the average of their steps: 25 fps with one picture dropped (24.875), and 59.94 fps in
// milliseconds (19001/317). A clip at a steady 26 fps, whose steps count for 25, keeps its own rate.
const std::vector<UnevenClip> unevenClips {
    {"RATE_SWITCH.mkv", 50.0, 150, "00:00:03:00"},
    {"RATE_SWITCH.mov", 50.0, 150, "00:00:03:00"},
    {"TIME_GAP.mp4", 25.0, 50, "00:00:02:00"},
    {"MJPEG_GAP.mov", 25.0, 35, "00:00:01:10"},
    {"STEP_SWITCH.mkv", 50.0, 20, "00:00:00:20"},
    {"PHONE_RATE.mp4", 30.0, 180, "00:00:06:00"},
    {"GAP_NEAR.mkv", 30.0, 270, "00:00:09:00"},
    {"SAME_TIME.mkv", 30.0, 60, "00:00:02:00"},
    {"DROP_ONE.mkv", 25.0, 200, "00:00:08:00"},
    {"RATE_5994.mkv", 60000.0 / 1001.0, 120, "00:00:02:00"},
    {"RATE_26.mkv", 26.0, 26, "00:00:01:00"},
};

class ClipTimeline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const UnevenClip &clip : unevenClips) {
            if (!QFile::exists(media(QLatin1String(clip.name))))
                GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
        }
    }
};

} // namespace

TEST_F(ClipTimeline, UnevenClipsScanPlayAndConvertOnTheirRealTimeline)
{
    EngineProcess engine;
    for (const UnevenClip &clip : unevenClips) {
        SCOPED_TRACE(clip.name);
        const QString path = media(QLatin1String(clip.name));

        // A scan lists MOV and MP4 files (an MKV plays and converts all the same).
        if (!path.endsWith(".mkv")) {
            const QJsonObject scanned = engine.call("scan", {{"paths", QJsonArray {path}}, {"current", ""}});
            const QJsonObject item = scanned["items"].toArray().first().toObject();
            EXPECT_EQ(item["frames"].toInt(), clip.frames);
            EXPECT_DOUBLE_EQ(item["fps"].toDouble(), clip.fps);
            EXPECT_EQ(item["duration"].toString(), QLatin1String(clip.duration));
        }

        // The player's frames, asked in a shuffled order, against the tool's conversion to the clip's rate
        // (which leaves out the last frame of a clip whose last picture's length it does not know).
        const QJsonObject opened = engine.call("player_open", {{"path", path}, {"slots", 2}});
        EXPECT_EQ(opened["frames"].toInt(), clip.frames);
        EXPECT_DOUBLE_EQ(opened["fps"].toDouble(), clip.fps);
        EXPECT_EQ(opened["duration"].toString(), QLatin1String(clip.duration));
        const std::vector<QByteArray> atClipRate
            = ffmpegFrames(path, frameBytes, QStringLiteral("fps=%1").arg(clip.fps), engineSwsFlags);
        ASSERT_GE(int(atClipRate.size()), clip.frames - 1);
        MappedBuffer buffer(opened);
        ASSERT_TRUE(buffer.isMapped());
        std::vector<int> order(size_t(std::min<int>(clip.frames, int(atClipRate.size()))));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(29));
        int wrong = 0;
        for (const int index : order) {
            const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", index % 2}});
            ASSERT_TRUE(reply["ok"].toBool()) << index << ": " << reply["error"].toString().toStdString();
            const ::testing::AssertionResult same
                = samePicture(buffer.slot(index % 2), atClipRate[size_t(index)]);
            if (!same && ++wrong <= 3)
                ADD_FAILURE() << "player frame " << index << ": " << same.message();
        }
        EXPECT_EQ(wrong, 0) << "player frames of " << order.size();
        engine.call("player_close");

        // Converted at 50 fps: the clip's real length at that rate (an output frame that starts before
        // the clip ends shows it), each picture where the tool puts it.
        TestFolder dest;
        QJsonObject job = makeJob("QuickTime MOV", "1080p50", dest.path(), {{"clip", path, ""}});
        job["movFPS"] = "50";
        job["includeAudio"] = false;
        ASSERT_EQ(engine.call("convert", job)["converted"].toInt(), 1);
        const QString written = dest.file(QFileInfo(path).completeBaseName() + ".mov");
        const std::vector<QByteArray> output = ffmpegFrames(written, frameBytes, {}, engineSwsFlags);
        const int expected = int(std::ceil(clip.frames * 50.0 / clip.fps - 1e-9));
        EXPECT_EQ(int(output.size()), expected);
        const std::vector<QByteArray> at50 = ffmpegFrames(path, frameBytes, "fps=50", engineSwsFlags);
        // (The tool ends at the last picture's start: the frames of its last one are left out.)
        ASSERT_GE(int(at50.size()), expected - int(std::ceil(50.0 / clip.fps)));
        // From a rate that 50 is no multiple of (30 fps), output frame n shows the clip's frame that is
        // on screen at n's time, where the tool's fps filter would take the nearest.
        const bool multiple = std::fmod(50.0, clip.fps) == 0.0;
        wrong = 0;
        for (size_t n = 0; n < std::min(output.size(), at50.size()); ++n) {
            const size_t onScreen = size_t(double(n) * clip.fps / 50.0);
            if (!multiple && onScreen >= atClipRate.size())
                break;
            const ::testing::AssertionResult same
                = samePicture(output[n], multiple ? at50[n] : atClipRate[onScreen]);
            if (!same && ++wrong <= 3)
                ADD_FAILURE() << "output frame " << n << ": " << same.message();
        }
        EXPECT_EQ(wrong, 0) << "output frames of " << output.size();
    }
}

TEST_F(ClipTimeline, AStandardsOutputShowsEachPictureWhereTheToolsRateConversionDoes)
{
    // Flat greys, one per picture, at 25 fps and then at 50: each written frame's grey tells its picture.
    const QString path = media("STEP_SWITCH.mkv");
    auto greys = [](const QStringList &input, const QString &filter) {
        QProcess tool;
        tool.setStandardInputFile(QProcess::nullDevice());
        tool.start("ffmpeg",
                   QStringList {"-nostdin", "-v", "error"} + input
                       + QStringList {"-vf", filter, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
        tool.waitForFinished(TestWait::hangMs);
        std::vector<int> values;
        const QByteArray raw = tool.readAllStandardOutput();
        for (qsizetype at = 0; at + 4 <= raw.size(); at += 4)
            values.push_back(uint8_t(raw[at]));
        return values;
    };
    const std::vector<int> expected = greys({"-i", path}, "fps=50,crop=2:2");
    ASSERT_EQ(expected.size(), 20u);

    TestFolder dest;
    EngineProcess engine;
    ASSERT_EQ(engine
                  .call("convert",
                        makeJob("TGA Sequence", "720p50", dest.path(), {{"clip", path, ""}}))["converted"]
                  .toInt(),
              1);
    const QStringList frames = QDir(dest.file("STEP_SWITCH")).entryList({"*.tga"}, QDir::Files, QDir::Name);
    ASSERT_EQ(frames.size(), 20);
    const std::vector<int> written
        = greys({"-framerate", "50", "-i", dest.file("STEP_SWITCH/STEP_SWITCH_%04d.tga")}, "crop=2:2");
    ASSERT_EQ(written.size(), expected.size());
    for (size_t n = 0; n < written.size(); ++n)
        EXPECT_NEAR(written[n], expected[n], 2) << "output frame " << n;
}

namespace {

struct CutClip
{
    const char *name;
    bool scanned; // listed by a scan (MOV, MP4, MXF)
};

// Clips that begin with pictures no decoder gives out: stream copies cut at an open group of pictures
// (MPEG-2 with leading B-frames, HEVC with RASL pictures after a CRA) and TS files that start
// mid-stream (before their first keyframe and sequence header). With sound, a MOV or MP4 without an edit
// list shows the leading pictures after the keyframe, behind a hole: they are no frames all the same.
const std::vector<CutClip> cutClips {
    {"OPEN_GOP_M2.ts", false},
    {"OPEN_GOP_M2.mkv", false},
    {"OPEN_GOP_M2.mxf", true},
    {"OPEN_GOP_M2.mov", true},
    {"OPEN_GOP_HEVC.mkv", false},
    {"OPEN_GOP_HEVC.ts", false},
    {"OPEN_GOP_HEVC.mp4", true},
    {"MID_STREAM_M2.ts", false},
    {"MID_STREAM_H264_OPEN.ts", false},
    {"MID_STREAM_H264_CLOSED.ts", false},
    {"OPEN_GOP_M2_SOUND.mov", true},
    {"OPEN_GOP_M2_SOUND.mp4", true},
    {"OPEN_GOP_HEVC_SOUND.mov", true},
};

} // namespace

TEST(CutClipTimeline, AClipStartsAtItsFirstPictureThatDecodesInScanPlayerAndConvert)
{
    for (const CutClip &clip : cutClips) {
        if (!QFile::exists(media(QLatin1String(clip.name))))
            GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    }
    constexpr int64_t cutFrameBytes = int64_t(160) * 90 * 4;
    EngineProcess engine;
    for (const CutClip &clip : cutClips) {
        SCOPED_TRACE(clip.name);
        const QString path = media(QLatin1String(clip.name));
        // Every picture the tool decodes, as the engine reads 8-bit YUV.
        const std::vector<QByteArray> tool = ffmpegFrames(path, cutFrameBytes, {}, "bicubic");
        ASSERT_GE(tool.size(), 40u);
        const int frames = int(tool.size());
        if (clip.scanned) {
            const QJsonObject scanned = engine.call("scan", {{"paths", QJsonArray {path}}, {"current", ""}});
            EXPECT_EQ(scanned["items"].toArray().first().toObject()["frames"].toInt(), frames);
        }
        const QJsonObject opened = engine.call("player_open", {{"path", path}, {"slots", 2}});
        ASSERT_EQ(opened["frames"].toInt(), frames);
        MappedBuffer buffer(opened);
        ASSERT_TRUE(buffer.isMapped());
        // In order from the first frame, then the first frames again after a jump back.
        std::vector<int> order(static_cast<size_t>(frames));
        std::iota(order.begin(), order.end(), 0);
        order.insert(order.end(), {2, 0, 1});
        int wrong = 0;
        for (size_t step = 0; step < order.size(); ++step) {
            const int index = order[step];
            const int slot = int(step % 2);
            const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", slot}});
            ASSERT_TRUE(reply["ok"].toBool()) << index << ": " << reply["error"].toString().toStdString();
            const Difference d = compare(buffer.slot(slot), tool[size_t(index)], 3);
            if (d.beyondSlack > 0 && ++wrong <= 3)
                ADD_FAILURE() << "player frame " << index << ": largest difference " << d.largest;
        }
        EXPECT_EQ(wrong, 0) << "player frames of " << order.size();
        engine.call("player_close");

        // Converted at its own rate and size: every picture the tool decodes, in its place.
        TestFolder dest;
        QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), {{"clip", path, ""}});
        job["movFPS"] = "25";
        job["includeAudio"] = false;
        const QJsonObject result = engine.call("convert", job);
        ASSERT_EQ(result["converted"].toInt(), 1)
            << QJsonDocument(result["problems"].toArray()).toJson().toStdString();
        const std::vector<QByteArray> decoded = ffmpegFrames(path, cutFrameBytes, {}, engineSwsFlags);
        const std::vector<QByteArray> output = ffmpegFrames(
            dest.file(QFileInfo(path).completeBaseName() + ".mov"), cutFrameBytes, {}, engineSwsFlags);
        ASSERT_EQ(output.size(), decoded.size());
        // Each written frame is nearest its own picture (a ProRes round trip of sharp pictures moves
        // single pixels by up to 40 levels, so the largest difference tells nothing here).
        wrong = 0;
        for (size_t n = 0; n < output.size(); ++n) {
            const double own = compare(output[n], decoded[n], 255).mean;
            bool nearest = own < 2.0;
            for (const size_t beside : {n - 1, n + 1}) {
                if (beside < decoded.size())
                    nearest = nearest && own < compare(output[n], decoded[beside], 255).mean;
            }
            if (!nearest && ++wrong <= 3)
                ADD_FAILURE() << "output frame " << n << ": mean difference " << own;
        }
        EXPECT_EQ(wrong, 0) << "output frames of " << output.size();
    }
}

TEST(CutClipTimeline, ItsSoundStartsWithItsFirstFrame)
{
    // A tone from 5 s into the source: 65 frames after the cut's I-frame at 2.4 s, and 29 after the
    // first keyframe (3.84 s) of the recording that starts mid-stream, whose first pictures are not
    // frames. Frames before the tone are silent. The MOV cut with its sound, whose I-frame keeps its
    // time before the hole where its leading pictures lie, starts the tone where the TS does.
    const std::vector<std::pair<const char *, int>> clips {{"OPEN_GOP_M2.ts", 65},
                                                           {"OPEN_GOP_M2.mkv", 65},
                                                           {"MID_STREAM_M2.ts", 29},
                                                           {"OPEN_GOP_M2_SOUND.mov", 65}};
    EngineProcess engine;
    for (const auto &[name, toneFrame] : clips) {
        SCOPED_TRACE(name);
        const QString path = media(QLatin1String(name));
        if (!QFile::exists(path))
            GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
        engine.call("player_open", {{"path", path}, {"slots", 2}});
        const QJsonArray levels = engine.call("player_audio")["levels"].toArray();
        int firstLoud = -1;
        for (int frame = 0; frame < levels.size() && firstLoud < 0; ++frame) {
            const QJsonArray pair = levels[frame].toArray();
            if (std::max(pair[0].toDouble(), pair[1].toDouble()) > -20.0)
                firstLoud = frame;
        }
        EXPECT_EQ(firstLoud, toneFrame);
        engine.call("player_close");
    }
}
