// Keyed pictures fitted to each video standard, through the engine's real protocol, read back from
// the files written: the fill keeps its colour wherever the key is not 0, however thin the key.
#include "ConvertFixtures.h"
#include "EngineProcess.h"
#include "JobText.h"
#include "TestFolder.h"
#include "media/MediaSource.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using ConvertFixtures::ffmpeg;

// The fill every fixture has wherever its key is not 0.
constexpr std::array<int, 3> fill {230, 140, 40};

// 64×36 pictures of one fill: its key ramping from 1 (left) to 255 (right), as a still and as a clip of
// two frames at 50 fps (woven into one frame for interlaced standards); and a disc of the fill,
// opaque, on a transparent ground of another colour (a hard edge).
QString fixture(const QString &name)
{
    static QTemporaryDir dir;
    static const QString error = [] {
        const QString ramp = "color=c=black:s=64x36:r=50,format=rgba,geq=r=230:g=140:b=40:a='1+254*X/63'";
        const QString inside = "lt(hypot(X-32,Y-18),12)";
        const QString disc = QStringLiteral("color=c=black:s=64x36:r=50,format=rgba,geq=r='if(%1,230,20)':"
                                            "g='if(%1,140,220)':b='if(%1,40,250)':a='255*%1'")
                                 .arg(inside);
        QString e = ffmpeg({"-f", "lavfi", "-i", ramp, "-frames:v", "1", dir.path() + "/ramp.png"});
        if (e.isEmpty())
            e = ffmpeg({"-f",
                        "lavfi",
                        "-i",
                        ramp,
                        "-frames:v",
                        "2",
                        "-c:v",
                        "png",
                        "-pix_fmt",
                        "rgba",
                        dir.path() + "/ramp.mov"});
        if (e.isEmpty())
            e = ffmpeg({"-f", "lavfi", "-i", disc, "-frames:v", "1", dir.path() + "/disc.png"});
        return e;
    }();
    if (!error.isEmpty())
        qFatal("could not make the test media: %s", qPrintable(error));
    return dir.path() + u'/' + name;
}

struct Format
{
    const char *name;
    const char *number;
};

struct Check
{
    int keyed = 0; // pixels whose key is not 0
    int thin = 0; // … of which the key is below 30
    int soft = 0; // … below 255
    int worst = 0; // the largest difference from the fill in any colour of those pixels
};

// Every frame of an output, its pixels measured against the fill.
Check checkOutput(const QString &path)
{
    Check check;
    std::unique_ptr<MediaSource> output = MediaSource::open(path);
    const SourceInfo &info = output->info();
    EXPECT_TRUE(info.hasKey) << path.toStdString();
    std::vector<uint8_t> rgba(size_t(info.width) * info.height * 4);
    for (int64_t frame = 0; frame < info.frames; ++frame) {
        output->readFrame(frame, rgba.data(), int64_t(info.width) * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            const int key = rgba[i + 3];
            if (key == 0)
                continue;
            ++check.keyed;
            check.thin += key < 30;
            check.soft += key < 255;
            for (int c = 0; c < 3; ++c)
                check.worst = std::max(check.worst, std::abs(int(rgba[i + size_t(c)]) - fill[size_t(c)]));
        }
    }
    return check;
}

} // namespace

TEST(KeyedFit, TheFillKeepsItsColourUnderAThinKeyAndAtEdgesInEveryStandardAndFormat)
{
    const Format formats[] = {{"TGA Sequence", ""},
                              {"K-Frame TGA", ""},
                              {"Sony TGA", "fill"},
                              {"Kahuna SWS", "1"},
                              {"K-Frame EIF", "1"},
                              {"QuickTime MOV", " "}};
    const char *standards[]
        = {"1080i50", "1080i59.94", "1080p25", "1080p50", "1080p59.94", "720p50", "720p59.94"};
    struct Source
    {
        const char *file;
        const char *kind;
        bool ramp; // the key ramps (else a hard edge)
    };
    const Source sources[]
        = {{"ramp.mov", "clip", true}, {"ramp.png", "still", true}, {"disc.png", "still", false}};

    EngineProcess engine;
    for (const Source &source : sources) {
        for (const Format &format : formats) {
            const bool mov = QString::fromLatin1(format.name) == "QuickTime MOV";
            for (const char *standard : standards) {
                // MOV takes no standard: the picture keeps its size (and a hard edge rings a little in
                // its lossy compression, which is no fitting's doing).
                if (mov && (standard != standards[0] || !source.ramp))
                    break;
                SCOPED_TRACE(std::string(source.file) + " → " + format.name + (mov ? "" : " ")
                             + (mov ? "" : standard));
                TestFolder dest;
                const QJsonObject result = engine.call(
                    "convert",
                    makeJob(format.name,
                            standard,
                            dest.path(),
                            {{source.kind, fixture(source.file), QString::fromLatin1(format.number)}}));
                ASSERT_EQ(result["converted"].toInt(), 1);
                QString written;
                for (const QJsonObject &event : engine.events())
                    if (event["event"] == "item" && event["status"] == "done")
                        written = event["path"].toString();
                ASSERT_FALSE(written.isEmpty());
                const Check check = checkOutput(written);
                if (!mov) {
                    EXPECT_GT(check.soft, 0); // the fitted edge is soft
                }
                if (source.ramp) {
                    EXPECT_GT(check.thin, 0);
                }
                EXPECT_LE(check.worst, 1) << check.keyed << " keyed pixels, " << check.thin << " thinly";
            }
        }
    }
}
