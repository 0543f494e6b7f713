// Clips whose pictures' times are uneven (a change of rate, gaps) through the engine's real protocol:
// "scan", the player and "convert" lay them on one timeline, picture for picture as the ffmpeg tool's
// own rate conversion (its fps filter) does.
#include "EngineProcess.h"
#include "JobText.h"
#include "PlayerFixtures.h"
#include "TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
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
const std::vector<UnevenClip> unevenClips {
    {"RATE_SWITCH.mkv", 50.0, 150, "00:00:03:00"},
    {"RATE_SWITCH.mov", 50.0, 150, "00:00:03:00"},
    {"TIME_GAP.mp4", 25.0, 50, "00:00:02:00"},
    {"MJPEG_GAP.mov", 25.0, 35, "00:00:01:10"},
    {"STEP_SWITCH.mkv", 50.0, 20, "00:00:00:20"},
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

        // Converted at 50 fps: the clip's real length at that rate, each picture where the tool puts it.
        TestFolder dest;
        QJsonObject job = makeJob("QuickTime MOV", "1080p50", dest.path(), {{"clip", path, ""}});
        job["movFPS"] = "50";
        job["includeAudio"] = false;
        ASSERT_EQ(engine.call("convert", job, 120000)["converted"].toInt(), 1);
        const QString written = dest.file(QFileInfo(path).completeBaseName() + ".mov");
        const std::vector<QByteArray> output = ffmpegFrames(written, frameBytes, {}, engineSwsFlags);
        const int expected = clip.frames * int(50.0 / clip.fps);
        EXPECT_EQ(int(output.size()), expected);
        const std::vector<QByteArray> at50 = ffmpegFrames(path, frameBytes, "fps=50", engineSwsFlags);
        ASSERT_GE(int(at50.size()), expected - 1);
        wrong = 0;
        for (size_t n = 0; n < std::min(output.size(), at50.size()); ++n) {
            const ::testing::AssertionResult same = samePicture(output[n], at50[n]);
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
        tool.waitForFinished(120000);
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
                        makeJob("TGA Sequence", "720p50", dest.path(), {{"clip", path, ""}}),
                        120000)["converted"]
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
