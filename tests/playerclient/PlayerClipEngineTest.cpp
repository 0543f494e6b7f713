#include "PlayerTestSupport.h"

#include "EngineProcess.h"
#include "Orvane/player/model/PlaneRenderer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

QString testMedia(const QString &name)
{
    return QStringLiteral(ORVANE_TESTMEDIA_DIR "/") + name;
}

// Opens `path` with the real engine and waits for the whole cache fill.
void openAndFill(PlayerClip &clip, const QString &path)
{
    runToEnd(clip.open(QUrl::fromLocalFile(path)));
    ASSERT_TRUE(clip.info()) << clip.status().toStdString();
    ASSERT_TRUE(waitForFill(clip)) << "the cache fill stalled";
}

// Every cached frame has its planes at the panel's size, the key only for a keyed clip, and frame 0 is on
// screen in all three layers.
void expectFilledAndShown(const PlayerClip &clip, const Layers &layers)
{
    const ClipInfo &info = *clip.info();
    const qint64 decoded = clip.cacheCapacity();
    EXPECT_EQ(decoded, info.frames) << "the test clips fit the cache whole";
    EXPECT_EQ(clip.loaded(), decoded);
    const QSize planes = PlaneRenderer::planeSize(info.width, info.height, clip.panelWidth());
    for (qint64 i = 0; i < decoded; ++i) {
        SCOPED_TRACE(i);
        const auto views = clip.cached(i);
        ASSERT_TRUE(views && views->fill && views->composite);
        EXPECT_EQ(views->fill->size(), planes);
        EXPECT_EQ(views->composite->size(), planes);
        EXPECT_EQ(bool(views->key), info.hasKey);
    }
    ASSERT_TRUE(layers.fill.contents() && layers.composite.contents());
    EXPECT_EQ(layers.fill.contents()->cacheKey(), clip.cached(0)->fill->cacheKey());
    EXPECT_EQ(bool(layers.key.contents()), info.hasKey);
    EXPECT_TRUE(clip.status().startsWith(info.detail + QStringLiteral(" \u00b7 ")));
    EXPECT_EQ(clip.index(), 0);
}

// A 32-bit top-left TGA: the top half opaque orange, the bottom half a quarter-opaque blue.
void writeTwoToneTga(const QString &path, int width, int height)
{
    QByteArray bytes(18, '\0');
    bytes[2] = 2; // uncompressed true colour
    bytes[12] = char(width & 0xff);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xff);
    bytes[15] = char(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28; // 8 alpha bits, rows from the top
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes += y < height / 2 ? QByteArray("\x28\x50\xc8\xff", 4) : QByteArray("\xdc\xa0\x28\x40", 4);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void expectNear(QRgb pixel, int r, int g, int b, int slack, const char *what)
{
    EXPECT_NEAR(qRed(pixel), r, slack) << what;
    EXPECT_NEAR(qGreen(pixel), g, slack) << what;
    EXPECT_NEAR(qBlue(pixel), b, slack) << what;
}

} // namespace

TEST(PlayerClipEngine, EveryTestMediumOpensFillsAndShowsItsPlanes)
{
    const struct Medium
    {
        const char *name, *kind;
        qint64 width;
        bool hasKey, hasAudio;
    } media[] = {
        {"BUG_ANIM.mov", "mov", 320, true, true},
        {"WIPE_A0001.tga", "tga", 320, true, false},
        {"STING0001.tga", "tga", 320, false, false},
        {"desk/77.SWS", "sws", 1920, true, true},
    };
    if (!QFile::exists(testMedia(QStringLiteral("desk/77.SWS"))))
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    // One player opens them all in turn, as a user would.
    PlayerClip clip;
    Layers layers(clip.sink());
    for (const Medium &m : media) {
        SCOPED_TRACE(m.name);
        openAndFill(clip, testMedia(QLatin1String(m.name)));
        const ClipInfo &info = *clip.info();
        EXPECT_EQ(info.kind, QLatin1String(m.kind));
        EXPECT_EQ(info.width, m.width);
        EXPECT_EQ(info.hasKey, m.hasKey);
        EXPECT_EQ(clip.hasSound(), m.hasAudio);
        EXPECT_EQ(clip.levels().size(), m.hasAudio ? info.frames : 0);
        EXPECT_EQ(clip.rate(), info.fps);
        expectFilledAndShown(clip, layers);
    }

    // The wipe's key rises from left to right.
    openAndFill(clip, testMedia(QStringLiteral("WIPE_A0001.tga")));
    EXPECT_EQ(clip.frames(), 3);
    const QImage key = *clip.cached(0)->key;
    EXPECT_LT(qGray(key.pixel(2, key.height() / 2)), 20);
    EXPECT_GT(qGray(key.pixel(key.width() - 3, key.height() / 2)), 235);
    runToEnd(clip.close());
}

TEST(PlayerClipEngine, EveryOutputFormatShowsItsFillKeyAndComposite)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Tone.tga"));
    writeTwoToneTga(source, 320, 180);
    const QString dest = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(dest);

    const struct Case
    {
        const char *format, *mode, *number;
        int slack;
    } cases[] = {
        {"Kahuna SWS", "sws", "5", 2},
        {"K-Frame EIF", "eif", "6", 2},
        {"Sony TGA", "sony", "TONE", 2},
        {"K-Frame TGA", "", "", 2},
        {"TGA Sequence", "", "", 2},
        // The MOV's colour goes through YUV, in the matrix the file is tagged with.
        {"QuickTime MOV", "mov", "tone", 2},
    };
    EngineProcess converter;
    PlayerClip clip;
    Layers layers(clip.sink());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // Each format writes into a folder of its own: one format's frames are not another's to replace.
        const QString formatDest = dest + u'/' + QLatin1String(c.format);
        QDir().mkpath(formatDest);
        const QJsonObject row {{QStringLiteral("id"), QStringLiteral("row1")},
                               {QStringLiteral("kind"), QStringLiteral("still")},
                               {QStringLiteral("path"), source},
                               {QStringLiteral("name"), QStringLiteral("Tone.tga")},
                               {QStringLiteral("number"), QLatin1String(c.number)}};
        const QJsonObject job {{QStringLiteral("items"), QJsonArray {row}},
                               {QStringLiteral("files"), QJsonObject {}},
                               {QStringLiteral("dest"), formatDest},
                               {QStringLiteral("format"), QLatin1String(c.format)},
                               {QStringLiteral("standard"), QStringLiteral("720p50")},
                               {QStringLiteral("split"), true},
                               {QStringLiteral("ignoreKey"), false},
                               {QStringLiteral("includeAudio"), false},
                               {QStringLiteral("autoPlay"), false},
                               {QStringLiteral("loopPlay"), false},
                               {QStringLiteral("tgaInterlaced"), false},
                               {QStringLiteral("mode"), QLatin1String(c.mode)},
                               {QStringLiteral("inputType"), QStringLiteral("to_sws_only")},
                               {QStringLiteral("movFPS"), QStringLiteral("25")},
                               {QStringLiteral("fieldOrder"), QStringLiteral("TFF")}};
        const qsizetype eventsBefore = converter.events().size();
        const QJsonObject result = converter.call(QStringLiteral("convert"), job);
        ASSERT_EQ(result.value(QStringLiteral("converted")).toInt(), 1);
        QString output;
        for (const QJsonObject &event : converter.events().mid(eventsBefore))
            if (event.value(QStringLiteral("event")) == QLatin1String("item")
                && event.value(QStringLiteral("status")) == QLatin1String("done"))
                output = event.value(QStringLiteral("path")).toString();
        ASSERT_FALSE(output.isEmpty());

        openAndFill(clip, output);
        ASSERT_TRUE(clip.info()->hasKey);
        expectFilledAndShown(clip, layers);
        const QImage fill = *layers.fill.contents();
        const QImage key = *layers.key.contents();
        const QImage composite = *layers.composite.contents();
        const int x = fill.width() / 2, top = fill.height() / 4, bottom = fill.height() * 3 / 4;
        // Straight colour in the fill whatever the key; the key's grey; the colour over the board.
        expectNear(fill.pixel(x, top), 200, 80, 40, c.slack, "fill, opaque half");
        expectNear(fill.pixel(x, bottom), 40, 160, 220, c.slack, "fill, transparent half");
        EXPECT_NEAR(qGray(key.pixel(x, top)), 255, 3);
        EXPECT_NEAR(qGray(key.pixel(x, bottom)), 64, 3);
        expectNear(composite.pixel(x, top), 200, 80, 40, c.slack, "composite, opaque half");
        const QRgb board = composite.pixel(x, bottom);
        const int boardGrey = (qRed(board) * 255 - 40 * 64) / 191; // the grey under a quarter of blue
        EXPECT_TRUE(std::abs(boardGrey - 153) <= c.slack + 3 || std::abs(boardGrey - 115) <= c.slack + 3)
            << boardGrey;
    }
    runToEnd(clip.close());
}

namespace {

// COUNT_250.mov paints frame n red 16 * (n mod 16) + 8 and green 16 * (n div 16) + 8.
qint64 countedFrame(const QImage &fill)
{
    const QRgb pixel = fill.pixel(fill.width() / 2, fill.height() / 2);
    return qint64(qRed(pixel) / 16) + 16 * qint64(qGreen(pixel) / 16);
}

// Steps back `steps` frames one at a time, as the left arrow does, each found in the cache: the frame is
// on screen the moment the step is asked for. Before each step, waits until the `ready` frames behind the
// one on screen are in the cache, as the fill renders them.
void stepBackFromTheCache(PlayerClip &clip, const Layers &layers, int steps, qint64 ready)
{
    for (int k = 0; k < steps; ++k) {
        const qint64 from = clip.index();
        const auto behindCached = [&] {
            for (qint64 i = std::max<qint64>(0, from - ready); i < from; ++i)
                if (!clip.cached(i))
                    return false;
            return true;
        };
        ASSERT_TRUE(waitUntil(behindCached)) << "the frames behind frame " << from << " were not cached";
        clip.show(from - 1);
        ASSERT_EQ(clip.index(), from - 1) << "frame " << from - 1 << " was not served from the cache";
        EXPECT_EQ(countedFrame(*layers.fill.contents()), from - 1);
        qint64 held = 0;
        for (qint64 i = 0; i < clip.frames(); ++i)
            held += clip.cached(i) ? 1 : 0;
        EXPECT_LE(held, clip.cacheCapacity()) << "within the budget";
    }
}

} // namespace

TEST(PlayerClipEngine, AClipBeyondTheBudgetStepsBackFromTheCacheAndLoops)
{
    if (!QFile::exists(testMedia(QStringLiteral("COUNT_250.mov"))))
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    PlayerClip clip;
    Layers layers(clip.sink());
    // Room for 100 of the clip's 250 frames.
    clip.setCacheBudget(100 * FrameCache::frameBytes(160, 90, false, clip.panelWidth()));
    openAndFill(clip, testMedia(QStringLiteral("COUNT_250.mov")));
    ASSERT_EQ(clip.cacheCapacity(), 100);

    // Played from frame 60 on to frame 80 or so: the frames just played are kept. It stops at the first
    // frame from 80 on that it shows; slowly, so that even ticks a busy machine holds back for seconds
    // land before the end.
    runToEnd(clip.show(60));
    clip.setRate(10);
    const QMetaObject::Connection stopping = QObject::connect(&clip, &PlayerClip::indexChanged, [&] {
        if (clip.index() >= 80)
            clip.pause();
    });
    clip.play();
    ASSERT_TRUE(waitUntil([&] { return !clip.playing(); }));
    QObject::disconnect(stopping);
    ASSERT_GE(clip.index(), 80);
    stepBackFromTheCache(clip, layers, 20, 20);

    // Stepped forward 40 frames past the window ahead of the first fill: the frames stepped over are kept.
    runToEnd(clip.show(130));
    for (qint64 target = 131; target <= 170; ++target) {
        runToEnd(clip.show(target));
        ASSERT_EQ(clip.index(), target);
    }
    stepBackFromTheCache(clip, layers, 20, 20);

    // The left arrow held down, well past the frames seen before: the fill renders the frames behind the
    // one on screen as it moves back.
    stepBackFromTheCache(clip, layers, 100, 20);
    EXPECT_EQ(clip.index(), 50);

    // Near the end with the loop on, the window runs on to frame 0, which comes up at once at the restart.
    runToEnd(clip.show(240));
    ASSERT_TRUE(waitUntil([&] { return clip.cached(0) && clip.cached(249); }));
    QList<qint64> shown;
    QObject::connect(&clip, &PlayerClip::indexChanged, [&] { shown.append(clip.index()); });
    clip.setLoop(true);
    clip.play();
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty() && shown.last() < 240 && shown.last() >= 5; }));
    EXPECT_TRUE(clip.playing());
    clip.pause();
    const qsizetype restart = shown.indexOf(0);
    ASSERT_GE(restart, 1) << "frame 0 was not shown at the restart";
    EXPECT_GE(shown.at(restart - 1), 240);
    runToEnd(clip.close());
}
