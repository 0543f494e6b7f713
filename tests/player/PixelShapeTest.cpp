// Clips whose pixels are not square, through the engine's real protocol: the player and a conversion
// give each picture at the shape it is shown at (its pixels' aspect, from the stream or the container,
// turned with the picture), so a disc that is round as the clip is shown comes out round; a MOV keeps
// the source's pixels and says their shape. Stills are taken as square whatever density they carry.
#include "EngineProcess.h"
#include "JobText.h"
#include "PlayerFixtures.h"
#include "TestFolder.h"
#include "TestWait.h"
#include "media/TgaReader.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

using PlayerFixtures::compare;
using PlayerFixtures::Difference;
using PlayerFixtures::ffmpegFrames;
using PlayerFixtures::MappedBuffer;

namespace {

// Each medium holds a white disc (its key too, when keyed) whose diameter is 0.8 of the picture's
// height as shown (its width, for the turned clip), on black.
struct Shaped
{
    const char *file;
    const char *kind;
    int shownWidth; // the upright picture in square pixels, at the stored number of lines
    int shownHeight;
    double discShown; // the disc's diameter in that picture
    double discInHd; // … and fitted into a 1920×1080 frame
    bool keyed = false;
};

const std::vector<Shaped> &shapedMedia()
{
    static const std::vector<Shaped> media {
        {"SHAPE_HDV.ts", "clip", 1920, 1080, 864, 864},
        {"SHAPE_DV_43.dv", "clip", 768, 576, 460.8, 864},
        {"SHAPE_DV_169.dv", "clip", 1024, 576, 460.8, 864},
        {"SHAPE_SQUARE.mp4", "clip", 1920, 1080, 864, 864},
        {"SHAPE_KEYED.mov", "clip", 480, 270, 216, 864, true},
        // 240×180 with pixels 4:3 is shown 320×180; turned, 180×320, which in its 240 stored lines is
        // 135 wide. The disc is 0.8 of the 180 shown lines before the turn: 144 of 320, 108 of 240.
        {"SHAPE_TURNED.mp4", "clip", 135, 240, 108, 486},
        {"SHAPE_JFIF.jpg", "still", 320, 240, 192, 864},
        {"SHAPE_PHYS.png", "still", 320, 240, 192, 864},
    };
    return media;
}

bool mediaMade()
{
    for (const Shaped &s : shapedMedia()) {
        if (!QFileInfo::exists(testMedia(s.file)))
            return false;
    }
    return true;
}

// Where channel `channel` of an R, G, B, A picture is above half: the disc's bounding box.
struct Extent
{
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

Extent discIn(const uint8_t *rgba, int width, int height, int channel)
{
    Extent e;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(channel)] > 128) {
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
        }
    }
    return e;
}

// The disc is round, `diameter` across (within 2 % and two pixels of scaling's soft edge) and centred in
// the `width` × `height` picture.
void expectRoundDisc(const uint8_t *rgba, int width, int height, int channel, double diameter)
{
    SCOPED_TRACE(channel == 3 ? "key" : "fill");
    const Extent e = discIn(rgba, width, height, channel);
    ASSERT_GT(e.right, 0) << "no disc";
    const double slack = diameter * 0.02 + 2;
    EXPECT_NEAR(e.width(), diameter, slack) << "height " << e.height();
    EXPECT_NEAR(e.height(), diameter, slack) << "width " << e.width();
    EXPECT_NEAR(e.left + e.right, width - 1, 4);
    EXPECT_NEAR(e.top + e.bottom, height - 1, 4);
}

// What the ffmpeg tool's probe says of a file's picture stream: "width,height,pixel shape".
QString toolShape(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v",
                 "error",
                 "-select_streams",
                 "v:0",
                 "-show_entries",
                 "stream=width,height,sample_aspect_ratio",
                 "-of",
                 "csv=p=0",
                 path});
    if (!probe.waitForFinished(TestWait::hangMs) || probe.exitCode() != 0)
        return {};
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

QString baseName(const Shaped &s)
{
    return QFileInfo(QString::fromLatin1(s.file)).completeBaseName();
}

// Converts `rows` to TGA Sequence in `standard` and checks the first frame of each at 1920×1080.
void expectRoundInHd(EngineProcess &engine,
                     const std::vector<Shaped> &media,
                     const QString &standard,
                     bool ignoreKey)
{
    SCOPED_TRACE((standard + (ignoreKey ? " ignoring the key" : "")).toStdString());
    TestFolder dest;
    QList<JobRow> rows;
    for (const Shaped &s : media)
        rows.append({s.kind, testMedia(s.file), ""});
    QJsonObject job = makeJob("TGA Sequence", standard, dest.path(), rows);
    job["includeAudio"] = false;
    job["ignoreKey"] = ignoreKey;
    const QJsonObject result = engine.call("convert", job, TestWait::hangMs);
    ASSERT_EQ(result["converted"].toInt(), int(rows.size())) << QJsonDocument(result).toJson().toStdString();
    std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4), scratch;
    for (const Shaped &s : media) {
        SCOPED_TRACE(s.file);
        const QString name = baseName(s);
        TgaReader::readImage(dest.file(name + "/" + name + "_0001.tga"), pixels.data(), 1920 * 4, scratch);
        expectRoundDisc(pixels.data(), 1920, 1080, 0, s.discInHd);
        if (s.keyed && !ignoreKey)
            expectRoundDisc(pixels.data(), 1920, 1080, 3, s.discInHd);
    }
}

} // namespace

TEST(PixelShape, ThePlayerGivesEachPictureAtTheShapeItIsShownAt)
{
    if (!mediaMade())
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    EngineProcess engine;
    for (const Shaped &s : shapedMedia()) {
        SCOPED_TRACE(s.file);
        const QJsonObject clip = engine.call("player_open", {{"path", testMedia(s.file)}, {"slots", 2}});
        ASSERT_EQ(clip["width"].toInt(), s.shownWidth);
        ASSERT_EQ(clip["height"].toInt(), s.shownHeight);
        MappedBuffer buffer(clip);
        ASSERT_TRUE(buffer.isMapped());
        // The tool's pictures as it shows them, made R, G, B, A and then resampled across as the engine
        // does, at the stored number of lines (stills as decoded). 8-bit 4:2:0 is read with the
        // scaler's plain flags, as the engine reads it; the keyed clip's 10-bit 4:4:4 is the same
        // either way.
        const bool still = QByteArray(s.kind) == "still";
        const std::vector<QByteArray> tool = ffmpegFrames(testMedia(s.file),
                                                          int64_t(s.shownWidth) * s.shownHeight * 4,
                                                          still ? "" : "format=rgba,scale=iw*sar:ih",
                                                          "bicubic");
        const int frames = clip["frames"].toInt();
        ASSERT_EQ(int(tool.size()), frames);
        for (int index : {0, frames - 1}) {
            SCOPED_TRACE(index);
            const QJsonObject reply = engine.request("player_frame", {{"index", index}, {"slot", index % 2}});
            ASSERT_TRUE(reply["ok"].toBool()) << reply["error"].toString().toStdString();
            const QByteArray slot = buffer.slot(index % 2);
            const auto *rgba = reinterpret_cast<const uint8_t *>(slot.constData());
            expectRoundDisc(rgba, s.shownWidth, s.shownHeight, 0, s.discShown);
            if (s.keyed)
                expectRoundDisc(rgba, s.shownWidth, s.shownHeight, 3, s.discShown);
            const Difference d = compare(slot, tool[size_t(index)], 3);
            EXPECT_EQ(d.beyondSlack, 0) << "largest difference " << d.largest;
        }
        engine.call("player_close");
    }
}

TEST(PixelShape, AConversionFitsEachPictureByTheShapeItIsShownAt)
{
    if (!mediaMade())
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    EngineProcess engine;
    expectRoundInHd(engine, shapedMedia(), "1080p25", false);
    // Built field by field, and with the key dropped.
    std::vector<Shaped> interlaced, keyed;
    for (const Shaped &s : shapedMedia()) {
        if (QByteArray(s.file).startsWith("SHAPE_HDV") || QByteArray(s.file).startsWith("SHAPE_DV_169"))
            interlaced.push_back(s);
        if (s.keyed)
            keyed.push_back(s);
    }
    expectRoundInHd(engine, interlaced, "1080i50", false);
    expectRoundInHd(engine, keyed, "1080p25", true);
}

TEST(PixelShape, AMovKeepsTheSourcesPixelsAndSaysTheirShape)
{
    if (!mediaMade())
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    struct Case
    {
        const char *file;
        const char *stored; // the MOV's picture as the tool's probe gives it: upright, at the source's size
    };
    // The turned clip's pixels stand upright in the MOV: 180×240, each 3:4. A square source's MOV
    // says nothing of its pixels, as it did before pixels had a shape.
    const std::vector<Case> cases {{"SHAPE_HDV.ts", "1440,1080,4:3"},
                                   {"SHAPE_KEYED.mov", "360,270,4:3"},
                                   {"SHAPE_TURNED.mp4", "180,240,3:4"},
                                   {"SHAPE_SQUARE.mp4", "1920,1080,N/A"}};
    TestFolder dest;
    QList<JobRow> rows;
    std::vector<Shaped> media;
    for (const Case &c : cases) {
        const auto found = std::find_if(shapedMedia().begin(), shapedMedia().end(), [&](const Shaped &s) {
            return QByteArray(s.file) == c.file;
        });
        media.push_back(*found);
        rows.append({"clip", testMedia(c.file), ""});
    }
    QJsonObject job = makeJob("QuickTime MOV", "1080p25", dest.path(), rows);
    job["includeAudio"] = false;
    EngineProcess engine;
    const QJsonObject result = engine.call("convert", job, TestWait::hangMs);
    ASSERT_EQ(result["converted"].toInt(), int(rows.size())) << QJsonDocument(result).toJson().toStdString();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Shaped &s = media[i];
        SCOPED_TRACE(s.file);
        const QString mov = dest.file(baseName(s) + ".mov");
        EXPECT_EQ(toolShape(mov).toStdString(), cases[i].stored);
        // Shown by the tool at its pixels' shape, at the stored number of lines.
        const std::vector<QByteArray> shown
            = ffmpegFrames(mov, int64_t(s.shownWidth) * s.shownHeight * 4, "scale=iw*sar:ih");
        ASSERT_FALSE(shown.empty());
        const auto *rgba = reinterpret_cast<const uint8_t *>(shown.front().constData());
        expectRoundDisc(rgba, s.shownWidth, s.shownHeight, 0, s.discShown);
    }
}
