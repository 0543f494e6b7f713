/*
 * Checks how frames reach the screen. Plane names round-trip through their texts. FrameSink hands
 * each shown FrameViews to the layers attached for its planes and empties them on clear or detach.
 * One display clock drives the tick action until it is stopped. DisplayClock treats unusable rates
 * as 60 Hz. FramePanel fits its image on black. Layers are only filled by shows made after they
 * are attached.
 */
#include "PlayerTestSupport.h"

#include "Orvane/platform/DisplayClock.h"
#include "Orvane/player/view/FramePanel.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QImage solid(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// An 8×4 frame whose fill and composite carry the colour; the key is white, or left absent when
// withKey is false so a test can check an empty key layer.
FrameViews views(QRgb colour, bool withKey = true)
{
    FrameViews v;
    v.fill = solid(8, 4, colour);
    if (withKey)
        v.key = solid(8, 4, qRgb(255, 255, 255));
    v.composite = solid(8, 4, colour);
    return v;
}

} // namespace

TEST(Plane, TextsAreExact)
{
    for (const Plane plane : allPlanes)
        EXPECT_EQ(planeNamed(planeText(plane)), plane);
    EXPECT_EQ(planeText(Plane::composite), QStringLiteral("composite"));
    // Lookup is case-sensitive: "Fill" is not a plane, and neither is an empty string.
    EXPECT_FALSE(planeNamed(QStringLiteral("Fill")));
    EXPECT_FALSE(planeNamed(QString()));
}

TEST(FrameSink, ShowAndClearSetTheRegisteredLayers)
{
    FrameSink sink;
    // The frame is dropped, not held back for layers that attach later, as the next assertion
    // requires.
    sink.show(views(qRgb(1, 2, 3))); // no layer yet: nothing happens
    Layers layers(sink);
    EXPECT_FALSE(layers.fill.contents()) << "a layer registered after a show stays empty";

    // This frame has no key, so the key layer must stay empty while fill and composite get the
    // colour.
    sink.show(views(qRgb(10, 20, 30), false));
    ASSERT_TRUE(layers.fill.contents() && layers.composite.contents());
    EXPECT_EQ(layers.fill.contents()->pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_FALSE(layers.key.contents()) << "an absent key leaves its layer black";

    // A newer layer for a plane replaces the earlier one; a destroyed layer is skipped.
    PlaneLayer newer;
    // From here `newer` receives fill frames instead of layers.fill, which therefore keeps the
    // earlier (10, 20, 30) image checked below.
    sink.attach(&newer, Plane::fill);
    {
        PlaneLayer gone;
        sink.attach(&gone, Plane::key);
    }
    sink.show(views(qRgb(40, 50, 60)));
    EXPECT_EQ(newer.contents()->pixel(0, 0), qRgb(40, 50, 60));
    EXPECT_EQ(layers.fill.contents()->pixel(0, 0), qRgb(10, 20, 30));

    // Clear empties every attached layer, the replacing one and the original composite alike.
    sink.clear();
    EXPECT_FALSE(newer.contents());
    EXPECT_FALSE(layers.composite.contents());
}

TEST(FrameSink, OneClockTicksUntilDetached)
{
    FrameSink sink;
    int ticks = 0;
    sink.setOnTick([&] { ++ticks; });
    // Two starts in a row must not give two clocks. The exact trace text is checked; main turns
    // tracing on with ORVANE_TRACE and it goes to standard error.
    const QString started = standardErrorOf([&] {
        sink.startTicking();
        sink.startTicking();
    });
    EXPECT_EQ(started,
              QStringLiteral("TRACE sink: display link started\n"
                             "TRACE sink: no tick source (link=true, screen=true)\n"));
    EXPECT_TRUE(sink.isTicking());
    EXPECT_TRUE(waitUntil([&] { return ticks >= 3; }));

    Layers layers(sink);
    sink.show(views(qRgb(1, 1, 1)));
    // Detach must do three things at once: stop the clock, drop the tick action and empty the
    // layers, as the assertions below check.
    const QString detached = standardErrorOf([&] { sink.detach(); });
    EXPECT_EQ(detached, QStringLiteral("TRACE sink: display link stopped\n"));
    EXPECT_FALSE(sink.isTicking());
    EXPECT_FALSE(sink.hasOnTick());
    EXPECT_FALSE(layers.fill.contents());
    // After 100 ms the count must not have moved, so no tick is still queued once detached.
    const int atDetach = ticks;
    QTest::qWait(100);
    EXPECT_EQ(ticks, atDetach);

    // Stopping without a clock still says so; a new start ticks the action set then.
    EXPECT_EQ(standardErrorOf([&] { sink.stopTicking(); }),
              QStringLiteral("TRACE sink: display link stopped\n"));
    // The action set after a stop is the one the next start calls.
    int later = 0;
    sink.setOnTick([&] { ++later; });
    sink.startTicking();
    EXPECT_TRUE(waitUntil([&] { return later >= 1; }));
    sink.stopTicking();
}

TEST(DisplayClock, UnusableRatesCountAsSixty)
{
    // Zero, negative, NaN and infinite rates all become 60; a usable rate such as 50 is kept as
    // given.
    for (const double hz : {0.0, -5.0, std::nan(""), double(INFINITY)})
        EXPECT_EQ(DisplayClock(hz).rate(), 60.0) << hz;
    EXPECT_EQ(DisplayClock(50.0).rate(), 50.0);
    // The offscreen platform chosen in main is expected to report a main screen with a positive
    // rate.
    EXPECT_TRUE(DisplayClock::hasMainScreen());
    EXPECT_GT(DisplayClock::mainScreenRate(), 0.0);
}

TEST(FramePanel, FitsItsImageOnBlack)
{
    // 520×292 into 260×292 scales by min(0.5, 1) = 0.5 to 260×146, centred at y = (292 − 146) / 2
    // = 73. Likewise 100×100 into 300×100 keeps its size at x = 100.
    EXPECT_EQ(FramePanel::fitted(QSizeF(520, 292), QSizeF(260, 292)), QRectF(0, 73, 260, 146));
    EXPECT_EQ(FramePanel::fitted(QSizeF(100, 100), QSizeF(300, 100)), QRectF(100, 0, 100, 100));
    EXPECT_TRUE(FramePanel::fitted(QSizeF(), QSizeF(300, 100)).isEmpty());

    FrameSink sink;
    FramePanel panel(Plane::key, sink);
    panel.resize(200, 200);
    // The panel paints black before any frame is shown.
    EXPECT_EQ(panel.grab().toImage().pixel(100, 100), qRgb(0, 0, 0)) << "black until a frame is shown";

    // Two pixels, black and white, enlarged a hundred times: hard edges, bars above and below.
    QImage pair(2, 1, QImage::Format_RGB32);
    // The 2×1 image scales by 100 to 200×100 at y = 50, so column 99 is the black pixel, column
    // 100 the white one, and y = 10 lies in the bar above.
    pair.setPixel(0, 0, qRgb(0, 0, 0));
    pair.setPixel(1, 0, qRgb(255, 255, 255));
    FrameViews frame;
    frame.key = pair;
    sink.show(frame);
    // Converting to RGB32 lets the pixels compare with qRgb values whatever format grab returns.
    const QImage shown = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(99, 100), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(100, 100), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(150, 10), qRgb(0, 0, 0)) << "bar above the picture";
    EXPECT_EQ(shown.pixel(150, 100), qRgb(255, 255, 255));
}
