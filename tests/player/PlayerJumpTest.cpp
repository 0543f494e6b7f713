// Far jumps in long clips through the engine's real protocol, in containers with a full index (MP4)
// and without one (MKV, whose cues are read only on a seek, and TS, which the demuxer searches by time
// and where a seek lands between keyframes): each jump sends the decoder the pictures from the keyframe
// nearest before the frame, never every picture on the way nor those from a keyframe further back, and
// shows the picture the ffmpeg tool decodes for that frame.
#include "EngineProcess.h"
#include "PlayerFixtures.h"
#include "TestFolder.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using PlayerFixtures::compare;
using PlayerFixtures::Difference;
using PlayerFixtures::engineSwsFlags;
using PlayerFixtures::ffmpegFrames;
using PlayerFixtures::MappedBuffer;

namespace {

// The pictures sent to the decoder for each frame asked for, from the engine's trace (which names
// every frame that took a seek or more pictures than a decoder has in the works).
std::map<int, int> picturesSent(const QByteArray &trace, const QString &file)
{
    const QRegularExpression line(
        QRegularExpression::escape(file)
        + QStringLiteral(" frame (\\d+): \\d+ seek\\(s\\), (\\d+) picture\\(s\\) sent"));
    std::map<int, int> sent;
    for (auto it = line.globalMatch(QString::fromUtf8(trace)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        sent[match.captured(1).toInt()] = match.captured(2).toInt();
    }
    return sent;
}

struct LongClip
{
    const char *name;
    int width;
    int height;
    int frames;
    int keyInterval; // a keyframe on every multiple, in time order
    std::vector<int> jumps;
};

} // namespace

TEST(PlayerJump, FarFramesDecodeFromTheNearestKeyframeInEveryContainer)
{
    // Each frame a flat colour of its own, with B-frames. Forward twice into stretches not read yet,
    // back, forward, onto a keyframe (its B-pictures shown before it come after it in decoding order),
    // to the last frame, and (open groups) to a picture shown just before a keyframe, which needs the
    // keyframe before that one.
    const std::vector<int> shortGroups {610, 1312, 207, 960, 750, 1499};
    const std::vector<int> longGroups {400, 700, 120, 530, 260, 500, 749, 610, 248};
    const std::vector<LongClip> clips {
        {"JUMP_LONG.mkv", 64, 36, 1500, 25, shortGroups},
        {"JUMP_LONG.ts", 64, 36, 1500, 25, shortGroups},
        {"JUMP_LONG.mp4", 64, 36, 1500, 25, shortGroups},
        {"LONG_GOP.ts", 160, 90, 750, 250, longGroups},
        {"LONG_GOP_HEVC.ts", 160, 90, 750, 250, longGroups},
        {"LONG_GOP.mkv", 160, 90, 750, 250, longGroups},
        {"LONG_GOP.mp4", 160, 90, 750, 250, longGroups},
    };
    // Beyond the pictures from the keyframe to the frame, a decoder takes one picture per thread (16
    // at most) and those it reorders (16 at most) before it gives the frame out; a clip's first jump
    // also decodes frame 0 first. A landing between keyframes decoded from there took hundreds more.
    constexpr int inTheWorks = 48;
    for (const LongClip &clip : clips) {
        SCOPED_TRACE(clip.name);
        const QString path = PlayerFixtures::testMedia(QString::fromLatin1(clip.name));
        if (!QFile::exists(path))
            GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
        const int64_t frameBytes = int64_t(clip.width) * clip.height * 4;
        const std::vector<QByteArray> tool = ffmpegFrames(path, frameBytes, {}, engineSwsFlags);
        ASSERT_EQ(tool.size(), size_t(clip.frames));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_TRACE"), QStringLiteral("1"));
        EngineProcess engine({}, environment);
        const QJsonObject opened = engine.call("player_open", {{"path", path}, {"slots", 2}});
        ASSERT_EQ(opened["frames"].toInt(), clip.frames);
        MappedBuffer buffer(opened);
        ASSERT_TRUE(buffer.isMapped());
        for (size_t n = 0; n < clip.jumps.size(); ++n) {
            const int index = clip.jumps[n];
            const int slot = int(n % 2);
            engine.call("player_frame", {{"index", index}, {"slot", slot}});
            // The tool's picture of the frame, and nearer to it than to the pictures either side.
            const QByteArray shown = buffer.slot(slot);
            const Difference own = compare(shown, tool[size_t(index)], 255);
            EXPECT_TRUE(own.mean < 2.0 && own.largest <= 24)
                << "frame " << index << ": mean difference " << own.mean << ", largest " << own.largest;
            for (const int neighbour : {index - 1, index + 1}) {
                if (neighbour >= 0 && neighbour < int(tool.size())) {
                    EXPECT_LT(own.mean, compare(shown, tool[size_t(neighbour)], 255).mean)
                        << "frame " << index << " against " << neighbour;
                }
            }
        }
        ASSERT_TRUE(engine.closeInputAndWait());
        const std::map<int, int> sent = picturesSent(engine.standardError(), QString::fromLatin1(clip.name));
        for (const int index : clip.jumps) {
            const auto it = sent.find(index);
            ASSERT_NE(it, sent.end()) << "frame " << index << " is not in the trace";
            EXPECT_LE(it->second, index % clip.keyInterval + inTheWorks) << "frame " << index;
        }
    }
}

TEST(PlayerJump, ShortClipsOfEveryKindShowTheFrameAskedForAfterJumpsBackAndForth)
{
    // Short clips, where a seek's landing lies a picture or two from the file's start: a decoder that
    // holds a picture back (MPEG-2 even without B-frames) is sent frame 0 a packet before its picture
    // is shown, and a stream searched by its times (TS, PS) once landed past that packet; pictures
    // whose packets carry no time (PS, AVI) once took a landing for the start. Also copies the tool cut
    // between keyframes without decoding: a PS copy leaves its first keyframe without a time of its own
    // and gives the leading pictures after it made-up times just past its decoding time.
    struct Short
    {
        const char *label;
        const char *file;
        const char *seconds;
        QStringList encode;
        const char *cutAt = nullptr; // a stream copy from this time of a 2 s clip so made
    };
    const QStringList mpeg2 {"-c:v", "mpeg2video", "-q:v", "4"};
    const QStringList mpeg2B {"-c:v", "mpeg2video", "-q:v", "4", "-bf", "2", "-g", "6"};
    const QStringList h264B {"-c:v", "libx264", "-bf", "3", "-g", "6"};
    const std::vector<Short> kinds {
        {"MPEG-2 in TS, 2 frames", "mpeg2-2.ts", "0.08", mpeg2},
        {"MPEG-2 in TS, 5 frames", "mpeg2-5.ts", "0.2", mpeg2},
        {"MPEG-1 in TS, 2 frames", "mpeg1-2.ts", "0.08", {"-c:v", "mpeg1video", "-q:v", "4"}},
        {"MPEG-2 with B-frames in TS", "mpeg2b-5.ts", "0.2", mpeg2B},
        {"H.264 with B-frames in TS", "h264b-5.ts", "0.2", h264B},
        {"HEVC in TS", "hevc-5.ts", "0.2", {"-c:v", "libx265", "-x265-params", "log-level=error:keyint=6"}},
        {"MPEG-2 in PS", "mpeg2-13.mpg", "0.52", {"-c:v", "mpeg2video", "-q:v", "4", "-g", "6"}},
        {"MPEG-1 in PS", "mpeg1-13.mpg", "0.52", {"-c:v", "mpeg1video", "-q:v", "4", "-g", "6"}},
        {"MPEG-2 with B-frames in a VOB", "mpeg2b-13.vob", "0.52", mpeg2B + QStringList {"-f", "vob"}},
        {"MPEG-2 with B-frames in MP4", "mpeg2b-13.mp4", "0.52", mpeg2B},
        {"H.264 with B-frames in MOV", "h264b-13.mov", "0.52", h264B},
        {"MPEG-2 with B-frames in MKV", "mpeg2b-13.mkv", "0.52", mpeg2B},
        {"MPEG-2 with B-frames in AVI", "mpeg2b-13.avi", "0.52", mpeg2B},
        {"H.264 with B-frames in AVI", "h264b-13.avi", "0.52", h264B},
        {"MPEG-4 Part 2 with B-frames in AVI",
         "mpeg4b-13.avi",
         "0.52",
         {"-c:v", "mpeg4", "-q:v", "4", "-bf", "2", "-g", "6"}},
        {"MPEG-2 in TS cut by a stream copy", "mpeg2b-cut.ts", "2", mpeg2B + QStringList {"-g", "12"}, "0.5"},
        {"MPEG-2 in a VOB cut by a stream copy",
         "mpeg2b-cut.vob",
         "2",
         mpeg2B + QStringList {"-g", "12"},
         "0.5"},
        {"MPEG-2 in PS cut by a stream copy",
         "mpeg2b-cut.mpg",
         "2",
         mpeg2B + QStringList {"-g", "12"},
         "0.5"},
        {"MPEG-4 Part 2 in AVI cut by a stream copy",
         "mpeg4b-cut.avi",
         "2",
         {"-c:v", "mpeg4", "-q:v", "4", "-bf", "2", "-g", "12"},
         "0.3"},
    };
    TestFolder folder;
    for (const Short &kind : kinds) {
        SCOPED_TRACE(kind.label);
        const QString path = folder.file(QString::fromLatin1(kind.file));
        const QString made = kind.cutAt ? folder.file(QStringLiteral("whole-") + kind.file) : path;
        // A moving pattern without hard edges, each picture well apart from the next.
        const QString source
            = QStringLiteral("color=c=gray:s=160x96:r=25:d=%1,format=yuv420p,"
                             "geq=lum='128+90*sin((X+T*75)/5)+Y/3':cb='128+40*sin((Y+T*25)/7)'"
                             ":cr='128+30*cos((X-T*50)/9)'")
                  .arg(kind.seconds);
        ASSERT_TRUE(PlayerFixtures::ffmpeg(QStringList {"-f", "lavfi", "-i", source} + kind.encode
                                           + QStringList {made}));
        if (kind.cutAt) {
            ASSERT_TRUE(
                PlayerFixtures::ffmpeg({"-ss", kind.cutAt, "-i", made, "-t", "0.2", "-c", "copy", path}));
        }
        const std::vector<QByteArray> tool = ffmpegFrames(path, 160 * 96 * 4, {}, engineSwsFlags);
        const int frames = int(tool.size());
        ASSERT_GE(frames, 2);

        EngineProcess engine;
        const QJsonObject opened = engine.call("player_open", {{"path", path}, {"slots", 2}});
        ASSERT_EQ(opened["frames"].toInt(), frames);
        MappedBuffer buffer(opened);
        ASSERT_TRUE(buffer.isMapped());
        // Forward, back to the start, to the last frame, back to the middle, and back to the start
        // from the end.
        const std::vector<int> jumps {std::max(1, frames - 2), 0, frames - 1, frames / 2, frames - 1, 0};
        for (size_t n = 0; n < jumps.size(); ++n) {
            const int index = jumps[n];
            const int slot = int(n % 2);
            const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", slot}});
            ASSERT_TRUE(reply["ok"].toBool())
                << "frame " << index << ": " << reply["error"].toString().toStdString();
            const Difference own = compare(buffer.slot(slot), tool[size_t(index)], 255);
            EXPECT_TRUE(own.mean < 2.0 && own.largest <= 24)
                << "frame " << index << ": mean difference " << own.mean << ", largest " << own.largest;
        }
    }
}
