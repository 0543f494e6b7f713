// A MOV's colours come back as they went in: the writer converts with the matrix it tags (HD from 720
// lines up, SD below, studio range), and the engine's player and the ffmpeg tool both read it by
// those tags.
#include "PlayerEngine.h"
#include "PlayerFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using namespace PlayerFixtures;

namespace {

using Rgba = std::array<int, 4>;

// Flat bands of colour, left to right: a saturated orange, the studio-range extremes read as R, G, B,
// white, black, and (keyed sources only) a quarter-opaque blue.
const Rgba bands[] = {
    {200, 80, 40, 255},
    {16, 235, 128, 255},
    {255, 255, 255, 255},
    {0, 0, 0, 255},
    {40, 160, 220, 64},
};

int bandCount(bool keyed)
{
    return keyed ? 5 : 4;
}

// An uncompressed top-left TGA of the bands: 32-bit when keyed, else 24-bit (an opaque source, which
// makes the 4:2:2 MOV).
void writeBandsTga(const QString &path, int width, int height, bool keyed)
{
    QByteArray bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(width & 0xff);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xff);
    bytes[15] = char(height >> 8);
    bytes[16] = char(keyed ? 32 : 24);
    bytes[17] = char(keyed ? 0x28 : 0x20);
    QByteArray row;
    const int count = bandCount(keyed);
    for (int x = 0; x < width; ++x) {
        const Rgba &c = bands[x * count / width];
        row += char(c[2]);
        row += char(c[1]);
        row += char(c[0]);
        if (keyed)
            row += char(c[3]);
    }
    for (int y = 0; y < height; ++y)
        bytes += row;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The largest difference from the bands at their centres, colour and key, in an R, G, B, A picture.
int worstAtBands(const QByteArray &rgba, int width, int height, bool keyed)
{
    if (rgba.size() < qsizetype(width) * height * 4)
        return 256;
    int worst = 0;
    const int count = bandCount(keyed);
    for (int band = 0; band < count; ++band) {
        const int x = (2 * band + 1) * width / (2 * count);
        const auto *pixel
            = reinterpret_cast<const uchar *>(rgba.constData()) + (qsizetype(height / 2) * width + x) * 4;
        for (int i = 0; i < 4; ++i)
            worst = std::max(worst, std::abs(int(pixel[i]) - bands[band][i]));
    }
    return worst;
}

} // namespace

TEST(MovColour, FlatColoursComeBackWithinTwoLevelsInThePlayerAndTheFfmpegTool)
{
    QTemporaryDir dir;
    // Stills, and ProRes 4:2:2 clips of the same bands in a given matrix, tagged or not: untagged in
    // the output's own matrix they pass through as the decoder's YUV; tagged in another they are read
    // by their tags and written in the output's.
    const struct Case
    {
        int width, height;
        bool keyed;
        const char *clipMatrix; // nullptr: a still
        const char *clipTags; // the clip's colour tags, empty for none
    } cases[] = {
        {1280, 720, false, nullptr, ""},
        {1280, 720, true, nullptr, ""},
        {720, 576, false, nullptr, ""},
        {720, 576, true, nullptr, ""},
        {1280, 720, false, "bt709", ""},
        {1280,
         720,
         false,
         "bt601",
         "colorspace=smpte170m:color_primaries=smpte170m:color_trc=bt709:range=tv"},
        {720, 576, false, "bt709", "colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv"},
    };
    PlayerEngine engine;
    for (const Case &c : cases) {
        const QString name
            = QStringLiteral("Bands%1%2%3")
                  .arg(c.height)
                  .arg(c.keyed ? "K" : "")
                  .arg(c.clipMatrix ? QStringLiteral("_") + QLatin1String(c.clipMatrix) : QString());
        SCOPED_TRACE(name.toStdString());
        QString source = dir.filePath(name + QStringLiteral(".tga"));
        writeBandsTga(source, c.width, c.height, c.keyed);
        if (c.clipMatrix) {
            const QString clip = dir.filePath(name + QStringLiteral(".mov"));
            QString filters = QStringLiteral("scale=out_color_matrix=%1:out_range=tv:flags=accurate_rnd+"
                                             "full_chroma_int,format=yuv422p10le")
                                  .arg(QLatin1String(c.clipMatrix));
            if (*c.clipTags)
                filters += QStringLiteral(",setparams=") + QLatin1String(c.clipTags);
            ASSERT_TRUE(ffmpeg({QStringLiteral("-i"),
                                source,
                                QStringLiteral("-vf"),
                                filters,
                                QStringLiteral("-c:v"),
                                QStringLiteral("prores_ks"),
                                QStringLiteral("-profile:v"),
                                QStringLiteral("hq"),
                                clip}));
            source = clip;
        }
        const QString dest = dir.filePath(QStringLiteral("out"));
        const QJsonObject row {
            {QStringLiteral("id"), QStringLiteral("row1")},
            {QStringLiteral("kind"), c.clipMatrix ? QStringLiteral("clip") : QStringLiteral("still")},
            {QStringLiteral("path"), source},
            {QStringLiteral("name"), QFileInfo(source).fileName()},
            {QStringLiteral("number"), name + QStringLiteral("_out")}};
        const QJsonObject job {{QStringLiteral("items"), QJsonArray {row}},
                               {QStringLiteral("files"), QJsonObject {}},
                               {QStringLiteral("dest"), dest},
                               {QStringLiteral("format"), QStringLiteral("QuickTime MOV")},
                               {QStringLiteral("standard"), QStringLiteral("1080i50")},
                               {QStringLiteral("split"), true},
                               {QStringLiteral("ignoreKey"), false},
                               {QStringLiteral("includeAudio"), false},
                               {QStringLiteral("autoPlay"), false},
                               {QStringLiteral("loopPlay"), false},
                               {QStringLiteral("tgaInterlaced"), false},
                               {QStringLiteral("mode"), QStringLiteral("mov")},
                               {QStringLiteral("inputType"), QStringLiteral("to_sws_only")},
                               {QStringLiteral("movFPS"), QStringLiteral("25")},
                               {QStringLiteral("fieldOrder"), QStringLiteral("TFF")}};
        ASSERT_EQ(engine.call(QStringLiteral("convert"), job).value(QStringLiteral("converted")).toInt(), 1);
        const QString mov = dest + u'/' + name + QStringLiteral("_out.mov");
        ASSERT_TRUE(QFile::exists(mov));

        const QJsonObject clip = engine.call(QStringLiteral("player_open"), openArgs(mov, 2));
        ASSERT_EQ(clip.value(QStringLiteral("width")).toInt(), c.width);
        ASSERT_EQ(clip.value(QStringLiteral("height")).toInt(), c.height);
        EXPECT_EQ(clip.value(QStringLiteral("hasKey")).toBool(), c.keyed);
        MappedBuffer buffer(clip);
        ASSERT_TRUE(buffer.isMapped());
        engine.call(QStringLiteral("player_frame"), frameArgs(0, 1));
        EXPECT_LE(worstAtBands(buffer.slot(1), c.width, c.height, c.keyed), 2) << "in the player";
        EXPECT_TRUE(engine.call(QStringLiteral("player_close")).value(QStringLiteral("closed")).toBool());

        EXPECT_LE(
            worstAtBands(ffmpegFrame(mov, 0, QLatin1String(engineSwsFlags)), c.width, c.height, c.keyed), 2)
            << "in the ffmpeg tool";
    }
}
