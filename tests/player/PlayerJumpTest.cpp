// Far jumps in a long clip through the engine's real protocol, in containers with a full index (MP4)
// and without one (MKV, whose cues are read only on a seek, and TS): each jump takes a seek to the
// keyframe nearest before the frame and a decode from there, never every picture on the way, and shows
// the picture the ffmpeg tool decodes for that frame.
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

constexpr int64_t frameBytes = 64 * 36 * 4;

// The pictures decoded for each frame asked for, from the engine's trace (which names every frame that
// took a seek or more pictures than a decoder has in the works).
std::map<int, int> picturesDecoded(const QByteArray &trace, const QString &file)
{
    const QRegularExpression line(
        QRegularExpression::escape(file)
        + QStringLiteral(" frame (\\d+): \\d+ seek\\(s\\), (\\d+) picture\\(s\\) decoded"));
    std::map<int, int> decoded;
    for (auto it = line.globalMatch(QString::fromUtf8(trace)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        decoded[match.captured(1).toInt()] = match.captured(2).toInt();
    }
    return decoded;
}

} // namespace

TEST(PlayerJump, FarFramesDecodeFromTheNearestKeyframeInEveryContainer)
{
    // 1,500 frames, each a flat colour of its own, a keyframe every 25 and B-frames. Forward twice into
    // stretches not read yet, back, forward, onto a keyframe (its B-pictures shown before it come after it in
    // decoding order), and to the last frame.
    const std::vector<int> jumps {610, 1312, 207, 960, 750, 1499};
    // A jump decodes at most the pictures of the keyframe interval it lands in and those of one more
    // when it backs off; the way through every picture took hundreds.
    constexpr int mostPictures = 60;
    for (const char *name : {"JUMP_LONG.mkv", "JUMP_LONG.ts", "JUMP_LONG.mp4"}) {
        SCOPED_TRACE(name);
        const QString path = PlayerFixtures::testMedia(QString::fromLatin1(name));
        if (!QFile::exists(path))
            GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
        const std::vector<QByteArray> tool = ffmpegFrames(path, frameBytes, {}, engineSwsFlags);
        ASSERT_EQ(tool.size(), 1500u);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_TRACE"), QStringLiteral("1"));
        EngineProcess engine({}, environment);
        const QJsonObject clip = engine.call("player_open", {{"path", path}, {"slots", 2}});
        ASSERT_EQ(clip["frames"].toInt(), 1500);
        MappedBuffer buffer(clip);
        ASSERT_TRUE(buffer.isMapped());
        for (size_t n = 0; n < jumps.size(); ++n) {
            const int index = jumps[n];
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
        ASSERT_TRUE(engine.closeInputAndWait(60000));
        const std::map<int, int> decoded = picturesDecoded(engine.standardError(), QString::fromLatin1(name));
        for (const int index : jumps) {
            const auto it = decoded.find(index);
            ASSERT_NE(it, decoded.end()) << "frame " << index << " is not in the trace";
            EXPECT_LE(it->second, mostPictures) << "frame " << index;
        }
    }
}
