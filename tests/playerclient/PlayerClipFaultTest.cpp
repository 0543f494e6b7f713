/*
 * Tests for PlayerClip driven by a scripted fake engine. Each test writes a script whose "opens"
 * list describes what the engine does on each open (frame count, delays, failed frames, errors,
 * sound). It then opens clips, waits for the fill and checks the cache, the planes on screen, the
 * status text and the engine's logged commands. Each frame's first pixel carries its open marker
 * in red and its frame index in green and blue, so a test can tell which open and which frame an
 * image came from. A last test checks the FrameSlots ring on its own.
 */
#include "PlayerTestSupport.h"

#include "Orvane/platform/ClipSound.h"
#include "Orvane/player/model/FrameSlots.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QUrl>

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Wraps the per-open entries under "opens"; the tests with two or three entries expect them used
// in the order the clip opens.
QJsonObject script(const QJsonArray &opens)
{
    return {{QStringLiteral("opens"), opens}};
}

QUrl clipUrl(const QString &name)
{
    // Gives an absolute local path under /clips/, which is the path the engine receives (checked
    // against "/clips/clip.mov" below).
    return QUrl::fromLocalFile(QStringLiteral("/clips/") + name);
}

// The open marker the fake engine paints into the red of every frame of its k-th open.
int redOf(const FrameViews &views)
{
    return qRed(views.fill->pixel(0, 0));
}

// The frame index the fake engine paints into green and blue.
int frameOf(const FrameViews &views)
{
    const QRgb pixel = views.fill->pixel(0, 0);
    // Green holds the low part of the index and blue the multiples of 256, so frame 300 reads as
    // green 44 and blue 1.
    return qGreen(pixel) + 256 * qBlue(pixel);
}

// Runs the open to completion, requires clip info (printing the status if there is none), then
// waits for the fill to stop loading; under gtest a failed ASSERT here leaves only this helper,
// not the calling test.
void openToTheEnd(PlayerClip &clip, const QString &name)
{
    runToEnd(clip.open(clipUrl(name)));
    ASSERT_TRUE(clip.info()) << clip.status().toStdString();
    ASSERT_TRUE(waitForFill(clip));
}

} // namespace

TEST(PlayerClipFill, FillsTheCacheAndShowsFrameZero)
{
    FakePlayerTree engine(
        script({QJsonObject {{QStringLiteral("frames"), 5}, {QStringLiteral("alpha"), 0}}}));
    PlayerClip clip(engine.locator());
    Layers layers(clip.sink());
    QStringList statuses;
    QObject::connect(&clip, &PlayerClip::statusChanged, [&] { statuses << clip.status(); });
    // Captures stderr across the whole open and fill, so the trace covers the display link
    // starting and the final load count.
    const QString trace = standardErrorOf([&] { openToTheEnd(clip, QStringLiteral("clip.mov")); });
    EXPECT_EQ(trace,
              QStringLiteral("TRACE player.open(/clips/clip.mov)\n"
                             "TRACE player opened: mov 4x2 5f\n"
                             "TRACE sink: display link started\n"
                             "TRACE player loaded 5 frames\n"));

    ASSERT_TRUE(clip.info());
    EXPECT_EQ(clip.frames(), 5);
    EXPECT_EQ(clip.loaded(), 5);
    EXPECT_DOUBLE_EQ(clip.progress(), 1.0);
    EXPECT_EQ(clip.levels().size(), 5);
    EXPECT_FALSE(clip.hasSound());
    // Each of the five frames must be cached with all three planes, and its decoded index must
    // match its position.
    for (qint64 i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto views = clip.cached(i);
        ASSERT_TRUE(views && views->fill && views->key && views->composite);
        EXPECT_EQ(frameOf(*views), i);
    }
    // The first status is the opening message; the decoding progress counts from 1, so frame index
    // 0 reads "frame 1 of 5".
    EXPECT_EQ(statuses.first(), QStringLiteral("Opening clip.mov\u2026"));
    EXPECT_EQ(statuses.at(1), QStringLiteral("Decoding frame 1 of 5\u2026"));
    EXPECT_EQ(clip.status(), QStringLiteral("4×2 · 25 fps · 5 frames · 00:00:00:05"));
    // Frame 0 went on screen as soon as it was ready, all three planes.
    ASSERT_TRUE(layers.fill.contents() && layers.key.contents() && layers.composite.contents());
    EXPECT_EQ(qGreen(layers.fill.contents()->pixel(0, 0)), 0);
    EXPECT_EQ(qGray(layers.key.contents()->pixel(0, 0)), 0);
    EXPECT_EQ(clip.index(), 0);

    // The engine saw: close, open with 8 slots, audio, then each frame in the slot of its index.
    const QList<QJsonObject> requests = engine.requests();
    // The first three requests are close, open and audio, so requests.at(1) below is the open
    // request.
    EXPECT_EQ(engine.commands().mid(0, 3),
              (QStringList {QStringLiteral("player_close"),
                            QStringLiteral("player_open"),
                            QStringLiteral("player_audio")}));
    EXPECT_EQ(requests.at(1).value(QStringLiteral("args")).toObject().value(QStringLiteral("slots")).toInt(),
              8);
    EXPECT_EQ(
        requests.at(1).value(QStringLiteral("args")).toObject().value(QStringLiteral("path")).toString(),
        QStringLiteral("/clips/clip.mov"));
    // Every request after the first three is a frame request; its slot must be its index modulo 8,
    // so index 9 would go to slot 1.
    for (const QJsonObject &request : requests.mid(3)) {
        const QJsonObject args = request.value(QStringLiteral("args")).toObject();
        EXPECT_EQ(args.value(QStringLiteral("slot")).toInt(),
                  args.value(QStringLiteral("index")).toInt() % 8);
    }
}

TEST(PlayerClipFill, SummaryAndCacheFollowTheFrameCount)
{
    // One row per frame count; budget keeps the default unless a row sets it to exactly 1600 tiny
    // frames.
    const struct Case
    {
        const char *what;
        QJsonObject open;
        qint64 decoded;
        QString summary;
        qint64 budget = FrameCache::defaultBudget();
    } cases[] = {
        {"no frames", {{"frames", 0}}, 0, QStringLiteral("4×2 · 25 fps · 0 frames · 00:00:00:05")},
        {"one frame", {{"frames", 1}}, 1, QStringLiteral("4×2 · 25 fps · 1 frames · 00:00:00:05")},
        {"no key",
         {{"frames", 3}, {"hasKey", false}},
         3,
         QStringLiteral("4×2 · 25 fps · 3 frames · 00:00:00:05 · no key plane")},
        // Each of these tiny frames takes one page; the budget holds 1600 of them.
        {"beyond the cache",
         {{"frames", 2000}, {"width", 2}, {"height", 1}, {"hasKey", false}},
         1600,
         QStringLiteral(
             "4×2 · 25 fps · 2000 frames · 00:00:00:05 · no key plane · 1600 frames cached at a time"),
         1600 * FrameCache::frameBytes(2, 1, false, 520)},
        {"the whole cache",
         {{"frames", 1600}, {"width", 2}, {"height", 1}},
         1600,
         QStringLiteral("4×2 · 25 fps · 1600 frames · 00:00:00:05"),
         1600 * FrameCache::frameBytes(2, 1, true, 520)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakePlayerTree engine(script({c.open}));
        PlayerClip clip(engine.locator());
        // The budget is set before the open, which is what caps the fill at 1600 frames in the
        // large cases.
        clip.setCacheBudget(c.budget);
        Layers layers(clip.sink());
        QString lastCount;
        // Keeps only the last "Decoding" status, which must end at "frame N of N" for N decoded
        // frames.
        QObject::connect(&clip, &PlayerClip::statusChanged, [&] {
            if (clip.status().startsWith(QStringLiteral("Decoding")))
                lastCount = clip.status();
        });
        openToTheEnd(clip, QStringLiteral("clip.mov"));
        EXPECT_EQ(clip.status(), c.summary);
        EXPECT_EQ(clip.loaded(), c.decoded);
        // With no frames decoded, progress is 0.0 rather than 1.0.
        EXPECT_DOUBLE_EQ(clip.progress(), c.decoded ? 1.0 : 0.0);
        EXPECT_EQ(engine.commands().count(QStringLiteral("player_frame")), c.decoded);
        if (c.decoded) {
            EXPECT_EQ(lastCount, QStringLiteral("Decoding frame %1 of %1\u2026").arg(c.decoded));
            EXPECT_TRUE(clip.cached(c.decoded - 1));
        } else {
            EXPECT_FALSE(layers.fill.contents());
        }
        // The first index past the decoded count is never cached: frame 1600 of the 2000-frame
        // clip, or frame 0 of the empty one.
        EXPECT_FALSE(clip.cached(c.decoded));
        // Without a key plane, the key view is null and the composite is the very image of the
        // fill (same cache key).
        if (c.open.value(QStringLiteral("hasKey")) == QJsonValue(false)) {
            const auto views = clip.cached(0);
            ASSERT_TRUE(views);
            EXPECT_FALSE(views->key);
            EXPECT_EQ(views->composite->cacheKey(), views->fill->cacheKey());
        }
    }
}

// A clip that does not fit the budget is held a window at a time: stepping and playing move the window,
// the frames coming into it are rendered in time, and the cache never holds more than its capacity.
TEST(PlayerClipFill, AClipBeyondTheBudgetIsHeldAWindowAtATime)
{
    // Twenty frames against a budget of five 4×2 frames gives a capacity of 5.
    FakePlayerTree engine(script({QJsonObject {{QStringLiteral("frames"), 20}}}));
    PlayerClip clip(engine.locator());
    clip.setCacheBudget(5 * FrameCache::frameBytes(4, 2, true, clip.panelWidth()));
    Layers layers(clip.sink());
    // cachedFrames scans every index; each index change records the frame shown and the largest
    // number of frames held so far.
    const auto cachedFrames = [&] {
        QList<qint64> frames;
        for (qint64 i = 0; i < clip.frames(); ++i)
            if (clip.cached(i))
                frames << i;
        return frames;
    };
    qint64 mostHeld = 0;
    QList<qint64> shown;
    QObject::connect(&clip, &PlayerClip::indexChanged, [&] {
        shown << clip.index();
        mostHeld = std::max<qint64>(mostHeld, cachedFrames().size());
    });
    openToTheEnd(clip, QStringLiteral("clip.mov"));
    EXPECT_EQ(clip.cacheCapacity(), 5);
    EXPECT_EQ(cachedFrames(), (QList<qint64> {0, 1, 2, 3, 4}));
    EXPECT_DOUBLE_EQ(clip.progress(), 1.0);
    EXPECT_EQ(clip.status(),
              QStringLiteral("4×2 · 25 fps · 20 frames · 00:00:00:05 · 5 frames cached at a time"));

    runToEnd(clip.show(12));
    EXPECT_EQ(clip.index(), 12);
    ASSERT_TRUE(waitUntil([&] {
        return cachedFrames() == QList<qint64> {11, 12, 13, 14, 15};
    })) << "a quarter of the window behind the frame on screen, the rest ahead";
    // Moving to frame 12 shifts the window without setting loading again.
    EXPECT_FALSE(clip.loading()) << "moving on is not a new fill";

    shown.clear();
    // Playback starts with the window at 11–15 and runs to the end, so any of 17–19 on screen
    // shows the window followed playback.
    clip.play();
    ASSERT_TRUE(clip.playing());
    ASSERT_TRUE(waitUntil([&] { return !clip.playing(); }));
    EXPECT_TRUE(shown.contains(17) || shown.contains(18) || shown.contains(19))
        << "frames beyond the window that playback started in reached the screen";
    // The peak recorded on every index change never exceeds the capacity of 5.
    EXPECT_LE(mostHeld, 5);
    EXPECT_EQ(clip.index(), 0) << "the end goes back to frame 0";
    ASSERT_TRUE(waitUntil([&] { return cachedFrames() == QList<qint64> {0, 1, 2, 3, 4}; }));
}

TEST(PlayerClipFill, AFailedDecodeStillCounts)
{
    // Frames 0 and 2 fail to decode: they still count towards loaded and progress, but are never
    // cached.
    FakePlayerTree engine(script(
        {QJsonObject {{QStringLiteral("frames"), 4}, {QStringLiteral("failFrames"), QJsonArray {0, 2}}}}));
    PlayerClip clip(engine.locator());
    Layers layers(clip.sink());
    openToTheEnd(clip, QStringLiteral("clip.mov"));
    EXPECT_EQ(clip.loaded(), 4);
    EXPECT_DOUBLE_EQ(clip.progress(), 1.0);
    EXPECT_FALSE(clip.cached(0));
    EXPECT_TRUE(clip.cached(1));
    EXPECT_FALSE(clip.cached(2));
    EXPECT_FALSE(layers.fill.contents()) << "a failed frame 0 leaves the picture empty";
}

TEST(PlayerClipOpen, RefusedClipsMapNothingAndAreClosedAtOnce)
{
    // closedAtOnce marks cases where the client rejects the engine's reply itself and sends a
    // second close, instead of logging the engine's "FAILED" trace.
    const struct Case
    {
        const char *what;
        QJsonObject open;
        QString status;
        bool closedAtOnce;
    } cases[] = {
        {"engine refusal",
         {{"error", "clip.mov has no frames that can be shown."}},
         QStringLiteral("failed(\"clip.mov has no frames that can be shown.\")"),
         false},
        {"short file", {{"fileBytes", 8 * 32 - 1}}, QStringLiteral("Could not map the frame buffer."), true},
        {"slot shorter than a frame",
         {{"slotBytes", 31}},
         QStringLiteral("Could not map the frame buffer."),
         true},
        {"no slots", {{"slots", 0}}, QStringLiteral("Could not map the frame buffer."), true},
        {"negative frame count",
         {{"frames", -3}},
         QStringLiteral("The clip reports -3 frames, which cannot be played."),
         true},
        {"absurd frame count",
         {{"frames", 1e12}},
         QStringLiteral("The clip reports 1000000000000 frames, which cannot be played."),
         true},
    };
    // Each case uses a fresh engine, clip and sink, so the command log holds only this case's
    // requests.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakePlayerTree engine(script({c.open}));
        PlayerClip clip(engine.locator());
        Layers layers(clip.sink());
        const QString trace
            = standardErrorOf([&] { runToEnd(clip.open(clipUrl(QStringLiteral("clip.mov")))); });
        EXPECT_EQ(clip.status(), c.status);
        // The "FAILED" trace appears only for the engine's own refusal, not for cases the client
        // closes at once.
        EXPECT_EQ(trace.contains(QStringLiteral("TRACE player.open FAILED: ") + c.status), !c.closedAtOnce);
        EXPECT_FALSE(clip.info());
        EXPECT_FALSE(clip.loading());
        EXPECT_TRUE(clip.levels().isEmpty());
        // A clip that never mapped its buffer never starts the sink's clock.
        EXPECT_FALSE(clip.sink().isTicking()) << "no clock for a clip that never mapped";
        QStringList expected {QStringLiteral("player_close"), QStringLiteral("player_open")};
        if (c.closedAtOnce)
            expected << QStringLiteral("player_close");
        // Waits until the log holds at least the expected number of commands, so the extra close
        // is there before the exact comparison.
        ASSERT_TRUE(waitUntil([&] { return engine.commands().size() >= expected.size(); }));
        EXPECT_EQ(engine.commands(), expected);
    }
}

TEST(PlayerClipOpen, AURLThatIsNotALocalFileFailsWithoutReachingTheEngine)
{
    // Two script entries, but the remote open must never reach the engine, so only the first is
    // used.
    FakePlayerTree engine(script({QJsonObject {{QStringLiteral("frames"), 3}}, QJsonObject {}}));
    PlayerClip clip(engine.locator());
    Layers layers(clip.sink());
    openToTheEnd(clip, QStringLiteral("a.mov"));
    // Its path is that of the local clip just opened, which it does not name.
    const QUrl remote(QStringLiteral("https://example.com/clips/a.mov"));
    const QString trace = standardErrorOf([&] { runToEnd(clip.open(remote)); });
    const QString reason = QStringLiteral("https://example.com/clips/a.mov is not a local file.");
    EXPECT_EQ(clip.status(), reason);
    EXPECT_TRUE(trace.contains(QStringLiteral("TRACE player.open FAILED: ") + reason)) << trace.toStdString();
    // Opening the remote URL first closes the clip before it, so the last command is a close and
    // there is only one player_open.
    EXPECT_FALSE(clip.info()) << "the clip before it is closed, as by any open";
    EXPECT_FALSE(layers.fill.contents());
    EXPECT_EQ(engine.commands().count(QStringLiteral("player_open")), 1);
    EXPECT_EQ(engine.commands().last(), QStringLiteral("player_close"));
}

// The first open's reply is held back 400 ms; the second open, asked for meanwhile, must be the
// one that ends up loaded.
TEST(PlayerClipOpen, ANewerOpenWinsOverOneStillWaitingForTheEngine)
{
    // The first open's reply comes late; by then a second open has been asked for.
    FakePlayerTree engine(
        script({QJsonObject {{QStringLiteral("openDelay"), 400}, {QStringLiteral("frames"), 6}},
                QJsonObject {{QStringLiteral("frames"), 3}}}));
    PlayerClip clip(engine.locator());
    Layers layers(clip.sink());
    auto first = clip.open(clipUrl(QStringLiteral("first.mov")));
    // Waits until the engine has logged the first open before asking for the second.
    ASSERT_TRUE(waitUntil([&] { return engine.commands().contains(QStringLiteral("player_open")); }));
    runToEnd(clip.open(clipUrl(QStringLiteral("second.mov"))));
    // The superseded task is awaited only after the second open has finished, so its late reply
    // lands on a clip already showing the second clip.
    runToEnd(std::move(first));
    ASSERT_TRUE(waitUntil([&] { return !clip.loading(); }));
    // Gives any stray frames of the first open time to arrive before checking.
    QTest::qWait(100);

    ASSERT_TRUE(clip.info());
    EXPECT_EQ(clip.frames(), 3);
    EXPECT_EQ(clip.loaded(), 3);
    for (qint64 i = 0; i < 3; ++i)
        EXPECT_EQ(redOf(*clip.cached(i)), 80) << "frame " << i << " of the second open";
    EXPECT_EQ(qRed(layers.fill.contents()->pixel(0, 0)), 80);
    // Only the winning open asks for audio.
    EXPECT_EQ(engine.commands().count(QStringLiteral("player_audio")), 1);
}

// The first clip decodes 40 frames at 150 ms apiece; the second open arrives after its first frame
// is loaded.
TEST(PlayerClipOpen, AnOpenDuringAFillDropsTheEarlierClipsFrames)
{
    FakePlayerTree engine(
        script({QJsonObject {{QStringLiteral("frameDelay"), 150}, {QStringLiteral("frames"), 40}},
                QJsonObject {{QStringLiteral("frames"), 4}}}));
    PlayerClip clip(engine.locator());
    Layers layers(clip.sink());
    QStringList statuses;
    QObject::connect(&clip, &PlayerClip::statusChanged, [&] { statuses << clip.status(); });
    auto first = clip.open(clipUrl(QStringLiteral("first.mov")));
    ASSERT_TRUE(waitUntil([&] { return clip.loaded() >= 1; }));
    runToEnd(clip.open(clipUrl(QStringLiteral("second.mov"))));
    ASSERT_TRUE(waitUntil([&] { return !clip.loading() && clip.loaded() == 4; }));
    QTest::qWait(400);

    EXPECT_EQ(clip.loaded(), 4);
    for (qint64 i = 0; i < 4; ++i) {
        ASSERT_TRUE(clip.cached(i));
        EXPECT_EQ(redOf(*clip.cached(i)), 80);
        EXPECT_EQ(frameOf(*clip.cached(i)), i);
    }
    EXPECT_EQ(qRed(layers.fill.contents()->pixel(0, 0)), 80);
    // The first clip's summary is never shown, even briefly.
    EXPECT_FALSE(statuses.contains(QStringLiteral("4×2 · 25 fps · 40 frames · 00:00:00:05")));
    EXPECT_EQ(clip.status(), QStringLiteral("4×2 · 25 fps · 4 frames · 00:00:00:05"));
    // The first fill had at most two frames in flight when the second open closed it.
    const QStringList commands = engine.commands();
    // Index 0 is the first open's own close, so searching from 1 finds the close sent by the
    // second open.
    const qsizetype secondClose = commands.indexOf(QStringLiteral("player_close"), 1);
    EXPECT_LE(commands.mid(0, secondClose).count(QStringLiteral("player_frame")), 3);
}

TEST(PlayerClipOpen, ACloseWhileFramesAreInFlightDropsThem)
{
    FakePlayerTree engine(
        script({QJsonObject {{QStringLiteral("frameDelay"), 200}, {QStringLiteral("frames"), 20}}}));
    PlayerClip clip(engine.locator());
    Layers layers(clip.sink());
    auto opening = clip.open(clipUrl(QStringLiteral("clip.mov")));
    // The fill asks for its first two frames at once as it starts; their answers come 200 ms apiece
    // after the engine reads them, so the close below finds both in flight.
    ASSERT_TRUE(waitUntil([&] { return clip.loading(); }));
    // The status during loading is kept to check that the close leaves it unchanged.
    const QString during = clip.status();
    runToEnd(clip.closeClip());
    // The engine answers in arrival order: once it has read the close, whatever the clip asked for
    // before it has been read too, and a frame asked for after it would follow at once.
    ASSERT_TRUE(waitUntil([&] { return engine.commands().count(QStringLiteral("player_close")) == 2; }));
    QTest::qWait(200);

    EXPECT_FALSE(clip.info());
    EXPECT_FALSE(clip.loading());
    EXPECT_EQ(clip.loaded(), 0);
    EXPECT_FALSE(clip.cached(0));
    EXPECT_FALSE(layers.fill.contents()) << "no frame of the closed clip reaches the screen";
    // closeClip leaves the status as it was during the fill.
    EXPECT_EQ(clip.status(), during);
    const QStringList commands = engine.commands();
    // Only the two frames asked for before the close reach the engine.
    EXPECT_EQ(commands.count(QStringLiteral("player_frame")), 2) << "no frame is asked for after the close";
    EXPECT_EQ(commands.last(), QStringLiteral("player_close"));
}

// close(), unlike a refused open, tears down a clip that was playing: the clock stops, its tick
// handler is dropped and the picture is cleared.
TEST(PlayerClipOpen, ClosingThePlayerStopsTheClockAndTheEngine)
{
    FakePlayerTree engine(script({QJsonObject {{QStringLiteral("frames"), 2}}}));
    PlayerClip clip(engine.locator());
    Layers layers(clip.sink());
    openToTheEnd(clip, QStringLiteral("clip.mov"));
    EXPECT_TRUE(clip.sink().isTicking());
    EXPECT_TRUE(layers.fill.contents());
    runToEnd(clip.close());
    EXPECT_FALSE(clip.sink().isTicking());
    EXPECT_FALSE(clip.sink().hasOnTick());
    EXPECT_FALSE(layers.fill.contents());
    EXPECT_FALSE(clip.info());
    // The index returns to 0 after the close.
    EXPECT_EQ(clip.index(), 0);
}

TEST(PlayerClipSound, LevelsAndTheSoundFile)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("sound.wav"));
    {
        // 0.2 s of 16-bit stereo silence at 48 kHz.
        QByteArray bytes("RIFF", 4);
        // 48000 / 5 = 9600 sample frames of 4 bytes each gives 38400 data bytes, which is 0.2 s at
        // 192000 bytes per second.
        const quint32 data = 48000 / 5 * 4;
        auto put32 = [&](quint32 v) { bytes.append(reinterpret_cast<const char *>(&v), 4); };
        auto put16 = [&](quint16 v) { bytes.append(reinterpret_cast<const char *>(&v), 2); };
        put32(36 + data);
        bytes += "WAVEfmt ";
        put32(16), put16(1), put16(2), put32(48000), put32(48000 * 4), put16(4), put16(16);
        bytes += "data";
        put32(data);
        bytes += QByteArray(data, '\0');
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QJsonArray levels {QJsonArray {-3.0, -4.0}, QJsonArray {-5.0, -6.0}};
    // Three opens: levels with a real sound file, levels with no sound-file path, and a sound-file
    // path that does not exist.
    FakePlayerTree engine(script(
        {QJsonObject {
             {QStringLiteral("frames"), 2}, {QStringLiteral("levels"), levels}, {QStringLiteral("wav"), wav}},
         QJsonObject {{QStringLiteral("frames"), 2}, {QStringLiteral("levels"), levels}},
         QJsonObject {{QStringLiteral("frames"), 2},
                      {QStringLiteral("wav"), dir.filePath(QStringLiteral("missing.wav"))}}}));
    PlayerClip clip(engine.locator());
    // Muting before any clip is open must carry over to the sound created by the open.
    clip.setMuted(true);
    openToTheEnd(clip, QStringLiteral("clip.mov"));
    EXPECT_EQ(clip.levels(), (QList<QList<double>> {{-3.0, -4.0}, {-5.0, -6.0}}));
    ASSERT_TRUE(clip.hasSound());
    EXPECT_EQ(clip.sound()->volume(), 0.0) << "muted before the clip opened";
    clip.setMuted(false);
    EXPECT_EQ(clip.sound()->volume(), 1.0);
    EXPECT_NEAR(clip.sound()->duration(), 0.2, 1e-9);

    openToTheEnd(clip, QStringLiteral("silent.mov"));
    EXPECT_EQ(clip.levels().size(), 2);
    EXPECT_FALSE(clip.hasSound()) << "no sound-file path";

    openToTheEnd(clip, QStringLiteral("broken.mov"));
    EXPECT_EQ(clip.levels().size(), 2) << "the levels stay when the sound file is refused";
    EXPECT_FALSE(clip.hasSound());
}

// Destroying the clip while the fill waits on 150 ms frames must not crash, and no more than the
// first two frames are asked for.
TEST(PlayerClipOpen, APlayerDestroyedWithFramesInFlightLetsThemEnd)
{
    FakePlayerTree engine(
        script({QJsonObject {{QStringLiteral("frameDelay"), 150}, {QStringLiteral("frames"), 20}}}));
    auto clip = std::make_unique<PlayerClip>(engine.locator());
    runToEnd(clip->open(clipUrl(QStringLiteral("clip.mov"))));
    ASSERT_TRUE(clip->loading());
    clip.reset();
    QTest::qWait(400); // the engine's answers, if any, find nobody waiting
    EXPECT_LE(engine.commands().count(QStringLiteral("player_frame")), 2);
}

TEST(FrameSlots, HandsOutFreeSlotsAroundTheRing)
{
    // A ring of four slots; acquire(n) starts at n modulo 4 and takes the next free slot going
    // round.
    FrameSlots ring(4);
    EXPECT_EQ(ring.acquire(1), 1);
    EXPECT_EQ(ring.acquire(5), 2) << "5 wraps to 1, which is busy: the next free one";
    EXPECT_EQ(ring.acquire(3), 3);
    // Slot 3 is busy, so the search wraps round to 0.
    EXPECT_EQ(ring.acquire(3), 0);
    // With all four slots busy, acquire returns nothing.
    EXPECT_FALSE(ring.acquire(0)) << "every slot busy";
    int released = 0;
    QObject::connect(&ring, &FrameSlots::released, [&] { ++released; });
    ring.release(2);
    // Releasing a slot that is already free emits no signal, so the count stays at 1.
    ring.release(2); // not busy any more: nothing happens
    EXPECT_EQ(released, 1);
    EXPECT_EQ(ring.acquire(0), 2);
    EXPECT_EQ(ring.busyCount(), 4);
}
