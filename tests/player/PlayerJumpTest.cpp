// Far jumps in long clips through the engine's real protocol, in containers with a full index (MP4)
// and without one (MKV, whose cues are read only on a seek, and TS, which the demuxer searches by time
// and where a seek lands between keyframes): each jump sends the decoder the pictures from the keyframe
// nearest before the frame, never every picture on the way nor those from a keyframe further back, and
// shows the picture the ffmpeg tool decodes for that frame.
#include "EngineProcess.h"
#include "PlayerFixtures.h"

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
