/*
 * Checks the playback clock, which decides from an injected time source which frame is due. play()
 * starts it at an index; tick() answers with nothing, a frame, an end or a loop restart;
 * markShown() records the frame that actually reached the screen, so that frame is not asked for
 * again. ManualTime stands in for real time, so elapsed seconds map exactly to frame numbers, and
 * traced() collects the TRACE lines the clock writes to standard error. The file also checks rate
 * changes and bad rates, recue, step clamping, the scrub slot ring and timecode text.
 */
#include "Orvane/player/model/PlaybackClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Due = PlaybackClock::Due;

// A clock whose time only moves when the test says so.
struct ManualTime
{
    // at() sets the time as an offset from this base, so tests can speak in seconds since the
    // start.
    qint64 nanoseconds = 1'000'000'000;
    // llround keeps values such as 0.02 s at an exact nanosecond count instead of truncating one
    // short.
    void at(double seconds) { nanoseconds = 1'000'000'000 + qint64(std::llround(seconds * 1e9)); }
    PlaybackClock::Now now()
    {
        // The lambda captures this, so each test declares its ManualTime before the clock that
        // reads it.
        return [this] { return nanoseconds; };
    }
};

std::string traced(const std::function<void()> &action)
{
    // Everything written to standard error while the action runs comes back as one string.
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(PlaybackClock, PlayIsRefusedWithoutRoomToPlay)
{
    struct Case
    {
        bool hasClip;
        bool playing;
        qint64 index;
        qint64 frames;
        const char *line;
    };
    // Play is refused with no clip, at the last frame (99 of 100), on a one-frame clip, past the
    // end, or while already playing; the trace line reports all four inputs.
    const Case cases[] = {
        {false, false, 0, 0, "TRACE play refused: info=false playing=false index=0/0\n"},
        {true, false, 99, 100, "TRACE play refused: info=true playing=false index=99/100\n"},
        {true, false, 0, 1, "TRACE play refused: info=true playing=false index=0/1\n"},
        {true, false, 120, 100, "TRACE play refused: info=true playing=false index=120/100\n"},
        {true, true, 10, 100, "TRACE play refused: info=true playing=true index=10/100\n"},
    };
    for (const Case &c : cases) {
        ManualTime time;
        PlaybackClock clock(time.now());
        if (c.playing) {
            // For the already-playing case a valid play starts first, so the second play is the
            // one refused, and playing stays true.
            ASSERT_TRUE(clock.play(true, 0, 100));
        }
        // Starting at true lets EXPECT_FALSE prove that play returned false.
        bool started = true;
        EXPECT_EQ(traced([&] { started = clock.play(c.hasClip, c.index, c.frames); }), c.line);
        EXPECT_FALSE(started);
        EXPECT_EQ(clock.playing(), c.playing);
    }
}

TEST(PlaybackClock, PlaysInRealTimeAndEndsOnFrameZero)
{
    ManualTime time;
    PlaybackClock clock(time.now());
    QSignalSpy playing(&clock, &PlaybackClock::playingChanged);
    // With no rate set, the clock plays at 25 fps.
    EXPECT_EQ(traced([&] { clock.play(true, 0, 100); }), "TRACE play from 0, 100 frames @ 25.0fps\n");
    EXPECT_EQ(playing.count(), 1);
    EXPECT_EQ(clock.shown(), 0);

    // 0.02 s is half a frame at 25 fps, so frame 0 is still the one due, and it is already shown.
    time.at(0.02);
    EXPECT_EQ(clock.tick(true, 100).due, Due::nothing) << "frame 0 is already on screen";
    // Late ticks jump straight to the frame due.
    time.at(1.0);
    auto step = clock.tick(true, 100);
    EXPECT_EQ(step.due, Due::frame);
    EXPECT_EQ(step.frame, 25);
    clock.markShown(25);
    EXPECT_EQ(clock.tick(true, 100).due, Due::nothing) << "a frame is not shown twice";

    // A frame the owner could not show (not cached) is asked for again on the next tick.
    time.at(1.04);
    EXPECT_EQ(clock.tick(true, 100).frame, 26);
    time.at(1.08);
    EXPECT_EQ(clock.tick(true, 100).frame, 27);

    // 3.96 s × 25 = 99, the last of 100 frames.
    time.at(3.96);
    step = clock.tick(true, 100);
    EXPECT_EQ(step.due, Due::frame);
    EXPECT_EQ(step.frame, 99);
    clock.markShown(99);

    // 4.0 s is frame 100, past the clip. The clock stops, resets shown to -1, and sends
    // playingChanged a second time (once on start, once on stop).
    time.at(4.0);
    EXPECT_EQ(clock.tick(true, 100).due, Due::end);
    EXPECT_FALSE(clock.playing());
    EXPECT_EQ(clock.shown(), -1);
    EXPECT_EQ(playing.count(), 2);
    time.at(4.1);
    EXPECT_EQ(clock.tick(true, 100).due, Due::nothing) << "a stopped clock does nothing";
}

TEST(PlaybackClock, LoopsFromFrameZeroAndKeepsRunning)
{
    ManualTime time;
    PlaybackClock clock(time.now());
    clock.setLoop(true);
    clock.play(true, 0, 100);
    time.at(4.0);
    // The loop restarts at the same 4.0 s that would otherwise end the clip, and it keeps playing.
    const auto step = clock.tick(true, 100);
    EXPECT_EQ(step.due, Due::restart);
    EXPECT_EQ(step.frame, 0);
    EXPECT_TRUE(clock.playing());
    EXPECT_EQ(clock.shown(), -1);

    // Frame 0 was not cached: the next tick says so in the trace and asks for frame 0 again.
    time.at(4.01);
    PlaybackClock::Step again;
    // After the restart shown is -1, so the next tick traces a first tick and asks for frame 0.
    // The clock is anchored at 4.0 s, so 4.01 s is still frame 0 and 4.04 s is frame 1.
    EXPECT_EQ(traced([&] { again = clock.tick(true, 100); }), "TRACE tick: first tick of playback\n");
    EXPECT_EQ(again.due, Due::frame);
    EXPECT_EQ(again.frame, 0);
    clock.markShown(0);
    time.at(4.04);
    EXPECT_EQ(clock.tick(true, 100).frame, 1);
}

TEST(PlaybackClock, ALongClipHoldsItsLastCachedFrameUntilItsTimeIsOver)
{
    ManualTime time;
    PlaybackClock clock(time.now());
    // 2000 frames at 25 fps last 80 s.
    clock.play(true, 0, 2000);
    time.at(63.96);
    // 63.96 s × 25 = 1599, which becomes the last frame marked shown.
    EXPECT_EQ(clock.tick(true, 2000).frame, 1599);
    clock.markShown(1599);
    time.at(79.99);
    // Up to 80 s the clock keeps reporting frames as due, even though none after 1599 gets marked.
    EXPECT_EQ(clock.tick(true, 2000).due, Due::frame) << "frames past the cache are due but never shown";
    time.at(80.0);
    EXPECT_EQ(clock.tick(true, 2000).due, Due::end);
}

TEST(PlaybackClock, RateChangesReanchorAtTheFrameOnScreen)
{
    ManualTime time;
    PlaybackClock clock(time.now());
    QSignalSpy rates(&clock, &PlaybackClock::rateChanged);
    // Playing from 10 at 25 fps, 2.0 s later gives 10 + 50 = 60.
    clock.play(true, 10, 1000);
    time.at(2.0);
    EXPECT_EQ(clock.tick(true, 1000).frame, 60);
    clock.markShown(60);
    // The new rate is anchored at frame 60 at 2.0 s, so one more second at 50 fps gives 60 + 50 =
    // 110.
    clock.setRate(50, 60);
    EXPECT_EQ(rates.count(), 1);
    time.at(3.0);
    EXPECT_EQ(clock.tick(true, 1000).frame, 110) << "twice as fast from the frame on screen";

    clock.setRate(50, 110);
    EXPECT_EQ(rates.count(), 1) << "the same rate notifies nobody";
    clock.pause();
    // The rate can change while paused; a paused clock's tick reports nothing, and the next play
    // traces the new rate from the given index.
    clock.setRate(25, 110);
    time.at(10.0);
    EXPECT_EQ(clock.tick(true, 1000).due, Due::nothing);
    EXPECT_EQ(traced([&] { clock.play(true, 110, 1000); }), "TRACE play from 110, 1000 frames @ 25.0fps\n");

    PlaybackClock ntsc(time.now());
    ntsc.setRate(29.97, 0);
    // The trace keeps 29.97 in full, while 25 is written 25.0.
    EXPECT_EQ(traced([&] { ntsc.play(true, 0, 10); }), "TRACE play from 0, 10 frames @ 29.97fps\n");
}

TEST(PlaybackClock, UnusableRatesCountAsTwentyFive)
{
    // Zero, negative, NaN and infinite rates all play at 25 fps, so 1 s gives frame 25.
    for (const double rate : {0.0, -3.0, std::nan(""), double(INFINITY)}) {
        ManualTime time;
        PlaybackClock clock(time.now());
        clock.setRate(rate, 0);
        clock.play(true, 0, 100);
        time.at(1.0);
        EXPECT_EQ(clock.tick(true, 100).frame, 25) << rate;
    }
    ManualTime time;
    PlaybackClock clock(time.now());
    // Half a second at 1e300 fps is far beyond any qint64 frame number; the clock must report the
    // end instead.
    clock.setRate(1e300, 0);
    clock.play(true, 0, 100);
    time.at(0.5);
    EXPECT_EQ(clock.tick(true, 100).due, Due::end) << "an absurd rate ends the clip instead of overflowing";
}

TEST(PlaybackClock, RecueForgetsTheFrameShown)
{
    ManualTime time;
    PlaybackClock clock(time.now());
    clock.play(true, 5, 100);
    // Recue stops the clock and clears shown; a stopped clock's tick reports nothing, and play
    // from 0 is accepted again.
    clock.recue();
    EXPECT_FALSE(clock.playing());
    EXPECT_EQ(clock.shown(), -1);
    EXPECT_EQ(clock.tick(true, 100).due, Due::nothing);
    EXPECT_TRUE(clock.play(true, 0, 100));
    // Ticking with hasClip false and no frames reports nothing, even while playing.
    EXPECT_EQ(clock.tick(false, 0).due, Due::nothing) << "a tick without a clip does nothing";
}

TEST(PlaybackClock, SteppingIsClampedIntoTheClip)
{
    const struct
    {
        qint64 wanted;
        qint64 frames;
        qint64 target;
    } cases[]
        = {{-1, 100, 0}, {0, 100, 0}, {50, 100, 50}, {100, 100, 99}, {5000, 100, 99}, {3, 0, 0}, {1, 1, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(PlaybackClock::stepTarget(c.wanted, c.frames), c.target) << c.wanted << " of " << c.frames;

    // A clock built without a time source still hands out scrub slots.
    PlaybackClock clock;
    QList<qint64> ring;
    for (int i = 0; i < 9; ++i)
        ring.append(clock.nextScrubSlot(8));
    // A fresh clock's first slot is 1; the count wraps to 0 after 7 when there are 8 slots.
    EXPECT_EQ(ring, (QList<qint64> {1, 2, 3, 4, 5, 6, 7, 0, 1}));
}

TEST(PlaybackClock, Timecode)
{
    const struct
    {
        qint64 index;
        qint64 frames;
        double rate;
        const char *text;
    } cases[] = {
        {0, 100000, 25, "00:00:00:00"},
        {24, 100000, 25, "00:00:00:24"},
        {25, 100000, 25, "00:00:01:00"},
        {1512, 100000, 25, "00:01:00:12"},
        {90000, 100000, 25, "01:00:00:00"},
        {1799, 100000, 29.97, "00:01:00:29"},
        {1800, 100000, 29.97, "00:01:00:00"},
        {7, 100, 0, "00:00:07:00"},
        {250, 100, 25, "00:00:03:24"}, // an index past a shorter clip reads its last frame
        {-4, 100, 25, "00:00:00:00"},
        {2700000, 3000000, 25, "30:00:00:00"}, // hours do not wrap
        {50, 100, std::nan(""), "00:00:02:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlaybackClock::timecode(true, c.index, c.frames, c.rate), QString::fromLatin1(c.text))
            << c.index << " @ " << c.rate;
    // With no clip, every field is dashes whatever the index and rate.
    EXPECT_EQ(PlaybackClock::timecode(false, 10, 100, 25), QStringLiteral("--:--:--:--"));
}
