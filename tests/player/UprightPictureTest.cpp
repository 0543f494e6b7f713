// Clips turned by their display matrix and JPEG stills turned by their EXIF orientation, through the
// engine's real protocol: scan, the player and a conversion give them standing as the ffmpeg tool shows
// them (its autorotation), mirroring included.
#include "EngineProcess.h"
#include "JobText.h"
#include "PlayerFixtures.h"
#include "TestFolder.h"
#include "media/TgaReader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using PlayerFixtures::compare;
using PlayerFixtures::Difference;
using PlayerFixtures::ffmpegFrames;
using PlayerFixtures::MappedBuffer;

namespace {

// Each file's pictures are 64×48 as decoded.
struct Turned
{
    const char *file;
    int width; // upright
    int height;
    int frames;
};

const std::vector<Turned> &turnedMedia()
{
    static const std::vector<Turned> media {
        {"TURN_90.mp4", 48, 64, 8},
        {"TURN_270.mp4", 48, 64, 8},
        {"TURN_MIRROR.mp4", 64, 48, 8},
        {"TURN_DIAGONAL.mp4", 48, 64, 8},
        {"EXIF_1.jpg", 64, 48, 1},
        {"EXIF_2.jpg", 64, 48, 1},
        {"EXIF_3.jpg", 64, 48, 1},
        {"EXIF_4.jpg", 64, 48, 1},
        {"EXIF_5.jpg", 48, 64, 1},
        {"EXIF_6.jpg", 48, 64, 1},
        {"EXIF_7.jpg", 48, 64, 1},
        {"EXIF_8.jpg", 48, 64, 1},
    };
    return media;
}

bool mediaMade()
{
    for (const Turned &t : turnedMedia()) {
        if (!QFileInfo::exists(testMedia(t.file)))
            return false;
    }
    return true;
}

// The files are 8-bit 4:2:0, which the engine reads with the scaler's plain flags: turned in that
// format as the tool turns them, the pictures are the tool's to within a colour conversion's rounding.
const QString plainFlags = QStringLiteral("bicubic");
constexpr int slack = 3;

} // namespace

TEST(UprightPicture, ScanAndThePlayerGiveTheUprightSizeAndEveryFrameAsTheToolShowsIt)
{
    if (!mediaMade())
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    EngineProcess engine;
    for (const Turned &t : turnedMedia()) {
        SCOPED_TRACE(t.file);
        const QString path = testMedia(t.file);
        const QJsonArray items
            = engine.call("scan", {{"paths", QJsonArray {path}}, {"current", ""}})["items"].toArray();
        ASSERT_EQ(items.size(), 1);
        const QString size = QStringLiteral(" · %1×%2").arg(t.width).arg(t.height);
        EXPECT_TRUE(items[0].toObject()["detail"].toString().contains(size))
            << items[0].toObject()["detail"].toString().toStdString();

        const QJsonObject clip = engine.call("player_open", {{"path", path}, {"slots", 2}});
        EXPECT_EQ(clip["width"].toInt(), t.width);
        EXPECT_EQ(clip["height"].toInt(), t.height);
        ASSERT_EQ(clip["frames"].toInt(), t.frames);
        const std::vector<QByteArray> tool
            = ffmpegFrames(path, int64_t(t.width) * t.height * 4, {}, plainFlags);
        ASSERT_EQ(int(tool.size()), t.frames);
        MappedBuffer buffer(clip);
        ASSERT_TRUE(buffer.isMapped());
        // Backwards, so a clip's frames come from seeks as well as in order.
        for (int index = t.frames - 1; index >= 0; --index) {
            const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", index % 2}});
            ASSERT_TRUE(reply["ok"].toBool()) << reply["error"].toString().toStdString();
            const Difference d = compare(buffer.slot(index % 2), tool[size_t(index)], slack);
            EXPECT_EQ(d.beyondSlack, 0) << "frame " << index << ", largest difference " << d.largest;
        }
    }
}

TEST(UprightPicture, AConversionWritesTheUprightPictures)
{
    if (!mediaMade())
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    // A MOV at the source's size takes the decoder's own pictures where they pass through unchanged:
    // a turned one must not.
    TestFolder dest;
    QList<JobRow> rows;
    for (const Turned &t : turnedMedia())
        rows.append({t.frames > 1 ? "clip" : "still", testMedia(t.file), ""});
    QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), rows);
    job["includeAudio"] = false;
    EngineProcess engine;
    const QJsonObject result = engine.call("convert", job);
    ASSERT_EQ(result["converted"].toInt(), int(rows.size())) << QJsonDocument(result).toJson().toStdString();
    for (const Turned &t : turnedMedia()) {
        SCOPED_TRACE(t.file);
        const int64_t frameBytes = int64_t(t.width) * t.height * 4;
        const std::vector<QByteArray> written = ffmpegFrames(
            dest.file(QFileInfo(t.file).completeBaseName() + ".mov"), frameBytes, {}, plainFlags);
        const std::vector<QByteArray> tool = ffmpegFrames(testMedia(t.file), frameBytes, {}, plainFlags);
        ASSERT_EQ(int(written.size()), t.frames);
        ASSERT_EQ(tool.size(), written.size());
        for (size_t n = 0; n < written.size(); ++n) {
            // Encoded again as ProRes 4:2:2, this sharp tiny pattern differs by 3 to 5 levels on
            // average, as an unturned clip's does; turned or mirrored otherwise, by 75 and more.
            const Difference d = compare(written[n], tool[n], 255);
            EXPECT_LT(d.mean, 8.0) << "frame " << n << ", largest difference " << d.largest;
        }
    }

    // Into a standard's frame: the upright picture between black side bars, fitted to the height.
    TestFolder tga;
    QJsonObject standard
        = makeJob("TGA Sequence", "1080p25", tga.path(), {{"clip", testMedia("TURN_90.mp4"), ""}});
    standard["includeAudio"] = false;
    const QJsonObject fitted = engine.call("convert", standard);
    ASSERT_EQ(fitted["converted"].toInt(), 1) << QJsonDocument(fitted).toJson().toStdString();
    std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4), scratch;
    TgaReader::readImage(tga.file("TURN_90/TURN_90_0001.tga"), pixels.data(), 1920 * 4, scratch);
    // 48×64 fitted to 1080 lines is 810 pixels wide, from x = 555.
    auto lightest = [&](int fromX, int toX) {
        int most = 0;
        for (int y = 0; y < 1080; ++y)
            for (int x = fromX; x < toX; ++x)
                for (int c = 0; c < 3; ++c)
                    most = std::max<int>(most, pixels[(size_t(y) * 1920 + size_t(x)) * 4 + size_t(c)]);
        return most;
    };
    EXPECT_EQ(lightest(0, 550), 0);
    EXPECT_EQ(lightest(1370, 1920), 0);
    EXPECT_GT(lightest(560, 1360), 100);
}
