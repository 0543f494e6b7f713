// The player clip when its engine child dies under it: killed outright, as a crash or the out-of-memory
// killer would, once, again at once, and for good.
#include "PlayerTestSupport.h"

#include "ChildProcesses.h"
#include "TestWait.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Prefixes statuses after an engine death, including the message when the clip is given up.
const QString deathNote = QStringLiteral("The engine stopped unexpectedly.");

// Wraps open descriptions under the "opens" key, the shape of the fake engine's script file, which
// the first test rewrites later.
QJsonObject script(const QJsonArray &opens)
{
    return {{QStringLiteral("opens"), opens}};
}

QUrl clipUrl(const QString &name)
{
    return QUrl::fromLocalFile(QStringLiteral("/clips/") + name);
}

// The frame index the fake engine paints into green and blue.
int frameOf(const QImage &picture)
{
    // Example: frame 17 is green 17, blue 0; frame 300 is green 44, blue 1, since 44 + 256 = 300.
    const QRgb pixel = picture.pixel(0, 0);
    return qGreen(pixel) + 256 * qBlue(pixel);
}

// The clip is open, its first cache fill has ended, and frame `index` is on screen.
bool filledAt(const PlayerClip &clip, qint64 index, int ms = TestWait::hangMs)
{
    // loaded() reaching cacheCapacity() means the fill ended. The index check shows a reopen came
    // back at the frame shown before, not at frame 0.
    return waitUntil(
        [&] {
            return clip.info() && !clip.loading() && clip.cacheCapacity() > 0
                   && clip.loaded() >= clip.cacheCapacity() && clip.index() == index;
        },
        ms);
}

// The fill layer shows the cached frame that the clip says is on screen.
void expectShown(const PlayerClip &clip, const Layers &layers)
{
    // Equal cacheKeys mean the layer shows the cached QImage's own data rather than a fresh
    // rendering.
    const auto views = clip.cached(clip.index());
    ASSERT_TRUE(views && layers.fill.contents());
    EXPECT_EQ(layers.fill.contents()->cacheKey(), views->fill->cacheKey());
}

void kill(qint64 pid)
{
    // SIGKILL cannot be caught, so the child dies with no cleanup, as in a crash.
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
}

QString media(const QString &name)
{
    return QStringLiteral(ORVANE_TESTMEDIA_DIR "/") + name;
}

} // namespace

TEST(PlayerClipDeath, TheClipOpensAgainOnAFreshEngineAtTheFrameShown)
{
    // A 40-frame TGA sequence; frameOf later reads back which of its frames is shown.
    FakePlayerTree engine(script({QJsonObject {{QStringLiteral("frames"), 40},
                                               {QStringLiteral("kind"), QStringLiteral("tga")},
                                               {QStringLiteral("name"), QStringLiteral("A0001.tga")}}}));
    PlayerClip clip(engine.locator());
    Layers layers(clip.sink());
    runToEnd(clip.open(clipUrl(QStringLiteral("A0001.tga"))));
    ASSERT_TRUE(filledAt(clip, 0));
    // The rate is changed before the death so the reopen can be shown to keep it.
    clip.setRate(30);
    runToEnd(clip.show(17));
    ASSERT_EQ(clip.index(), 17);
    QStringList statuses;
    // Connected after the fill, so only statuses that follow the kill are collected.
    QObject::connect(&clip, &PlayerClip::statusChanged, [&] { statuses << clip.status(); });

    ASSERT_EQ(engine.pids().size(), 1);
    kill(engine.pids().first());
    ASSERT_TRUE(waitUntil([&] { return engine.pids().size() == 2; })) << "no fresh engine was started";
    ASSERT_TRUE(filledAt(clip, 17)) << clip.status().toStdString();
    ASSERT_FALSE(statuses.isEmpty());
    // The reopen's first status is the death note followed by the usual opening text, and progress
    // during the refill carries the note too.
    EXPECT_EQ(statuses.first(), deathNote + QStringLiteral(" Opening A0001.tga\u2026"));
    EXPECT_TRUE(statuses.contains(deathNote + QStringLiteral(" Decoding frame 1 of 40\u2026")))
        << statuses.join(u'\n').toStdString();
    EXPECT_FALSE(clip.status().startsWith(deathNote)) << "the summary follows the fill as after any open";
    // Two opens in all: the user's, and one reopen on the fresh engine.
    EXPECT_EQ(engine.commands().count(QStringLiteral("player_open")), 2);
    EXPECT_EQ(clip.rate(), 30) << "the rate chosen for the sequence is kept";
    EXPECT_FALSE(clip.playing());
    expectShown(clip, layers);
    ASSERT_TRUE(layers.fill.contents());
    // The painted index proves the reopened cache holds the right picture, not just any frame.
    EXPECT_EQ(frameOf(*layers.fill.contents()), 17);

    // Stepping and playing go on.
    runToEnd(clip.show(18));
    EXPECT_EQ(clip.index(), 18);
    expectShown(clip, layers);
    clip.play();
    EXPECT_TRUE(clip.playing());
    ASSERT_TRUE(waitUntil([&] { return clip.index() > 20; }));
    clip.pause();

    // A clip that can no longer be opened fails with its reason, as any open does.
    const QJsonObject gone {
        {QStringLiteral("opens"),
         QJsonArray {QJsonObject {{QStringLiteral("error"), QStringLiteral("A0001.tga is gone.")}}}}};
    // The next fresh engine answers from this rewritten script, so its open fails with the given
    // reason.
    QFile replaced(engine.folder() + QStringLiteral("/script"));
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
    replaced.write(QJsonDocument(gone).toJson());
    replaced.close();
    kill(engine.pids().last());
    ASSERT_TRUE(waitUntil([&] { return clip.status() == QStringLiteral("failed(\"A0001.tga is gone.\")"); }))
        << clip.status().toStdString();
    EXPECT_FALSE(clip.info());
    // Leaves time for any further restart to show up; none may come after a failed reopen.
    QTest::qWait(300);
    EXPECT_EQ(engine.pids().size(), 3) << "a failed reopen is not tried again";
}

TEST(PlayerClipDeath, DeathsOneAfterAnotherAreSurvivedAndAnEngineThatAlwaysDiesIsGivenUp)
{
    {
        FakePlayerTree engine(script({QJsonObject {{QStringLiteral("frames"), 12}}}));
        PlayerClip clip(engine.locator());
        Layers layers(clip.sink());
        runToEnd(clip.open(clipUrl(QStringLiteral("clip.mov"))));
        ASSERT_TRUE(filledAt(clip, 0));
        runToEnd(clip.show(5));
        // Each fresh engine is killed the moment it appears.
        for (int killed = 1; killed <= 3; ++killed) {
            SCOPED_TRACE(killed);
            ASSERT_TRUE(waitUntil([&] { return engine.pids().size() == killed; }));
            kill(engine.pids().last());
        }
        // The fourth engine lives, and the clip comes back at frame 5, where it was.
        ASSERT_TRUE(waitUntil([&] { return engine.pids().size() == 4; }));
        ASSERT_TRUE(filledAt(clip, 5)) << clip.status().toStdString();
        expectShown(clip, layers);
        runToEnd(clip.show(4));
        EXPECT_EQ(clip.index(), 4);
    }

    // Every open brings the engine down: restarted with growing pauses, then given up with the reason.
    FakePlayerTree engine(script({QJsonObject {{QStringLiteral("dies"), true}}}));
    PlayerClip clip(engine.locator());
    // The count in the message is maxDeaths + 1: the first engine plus every restart.
    const QString givenUp = deathNote
                            + QStringLiteral(" It stopped %1 times in a row, so the clip was closed.")
                                  .arg(PlayerClip::maxDeaths + 1);
    runToEnd(clip.open(clipUrl(QStringLiteral("clip.mov"))));
    ASSERT_TRUE(waitUntil([&] { return clip.status() == givenUp; })) << clip.status().toStdString();
    // One engine per attempt.
    EXPECT_EQ(engine.pids().size(), PlayerClip::maxDeaths + 1);
    EXPECT_FALSE(clip.info());
    QTest::qWait(500);
    EXPECT_EQ(engine.pids().size(), PlayerClip::maxDeaths + 1) << "no engine is started after giving up";

    // The user's next open starts afresh.
    runToEnd(clip.open(clipUrl(QStringLiteral("clip.mov"))));
    ASSERT_TRUE(waitUntil([&] { return clip.status() == givenUp; })) << clip.status().toStdString();
    EXPECT_EQ(engine.pids().size(), 2 * (PlayerClip::maxDeaths + 1));
}

// The real engine killed while a clip that does not fit the cache plays.
TEST(PlayerClipDeath, ThePlayingClipComesBackOnTheRealEngine)
{
    if (!QFile::exists(media(QStringLiteral("COUNT_250.mov"))))
        GTEST_SKIP() << "no test media; run scripts/make-testmedia.sh first";
    PlayerClip clip;
    Layers layers(clip.sink());
    // A budget for 100 unkeyed 160×90 frames at the panel's width, so the 250-frame clip cannot be
    // cached whole.
    clip.setCacheBudget(100 * FrameCache::frameBytes(160, 90, false, clip.panelWidth()));
    runToEnd(clip.open(QUrl::fromLocalFile(media(QStringLiteral("COUNT_250.mov")))));
    ASSERT_TRUE(waitForFill(clip)) << clip.status().toStdString();
    ASSERT_EQ(clip.cacheCapacity(), 100);
    clip.setRate(50);
    clip.play();
    // Waits for frame 30 or for playback to stop, then requires it is still playing, so the kill
    // hits a running clip.
    ASSERT_TRUE(waitUntil([&] { return clip.index() >= 30 || !clip.playing(); }));
    ASSERT_TRUE(clip.playing());

    bool noted = false;
    // Latched, because later statuses replace the one bearing the note before the wait can see it.
    QObject::connect(
        &clip, &PlayerClip::statusChanged, [&] { noted = noted || clip.status().startsWith(deathNote); });
    // All child processes are killed, which is the real engine here.
    const QList<pid_t> engines = childProcesses();
    ASSERT_FALSE(engines.isEmpty());
    for (const pid_t pid : engines)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return noted; })) << clip.status().toStdString();
    // A death stops playback; it is not resumed by the reopen.
    EXPECT_FALSE(clip.playing());
    ASSERT_TRUE(waitUntil([&] { return clip.info() && clip.cacheCapacity() > 0 && !clip.loading(); }))
        << clip.status().toStdString();
    const qint64 shown = clip.index();
    // The reopen resumes at the frame from before the kill, which is at least 30, not frame 0.
    EXPECT_GE(shown, 30);
    EXPECT_EQ(clip.rate(), 50);
    ASSERT_TRUE(waitUntil([&] { return clip.cached(shown).has_value() && layers.fill.contents(); }));
    expectShown(clip, layers);

    // Stepping back and forth and playing on.
    runToEnd(clip.show(shown - 1));
    EXPECT_EQ(clip.index(), shown - 1);
    runToEnd(clip.show(shown + 1));
    EXPECT_EQ(clip.index(), shown + 1);
    clip.play();
    ASSERT_TRUE(clip.playing());
    ASSERT_TRUE(waitUntil([&] { return clip.index() >= shown + 10 || !clip.playing(); }));
    EXPECT_GE(clip.index(), shown + 10);
    clip.pause();
    runToEnd(clip.close());
}
