/*
 * Checks the audio meter's static helpers: how a dB value maps to a bar position and colour, how a
 * frame's left and right levels are picked, how peaks are held over recent frames, and how the
 * layout is derived from a widget size. The last test renders a real meter into an image and
 * samples pixels at places computed with the same geometry() and paint() helpers, so its checks
 * follow the layout rather than fixed coordinates.
 */
#include "Orvane/player/view/AudioMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Levels = AudioMeter::Levels;

// 100 frames whose left level is the frame number less 100 and right level 20 dB quieter.
Levels ramp(int frames = 100)
{
    // Frame f gets left f-100 and right f-120, so frame 30 is {-70, -90} and frame 99 is {-1,
    // -21}; both rise with f, so the loudest frame in any window is its last.
    Levels levels;
    for (int f = 0; f < frames; ++f)
        levels.append({double(f - 100), double(f - 120)});
    return levels;
}

} // namespace

TEST(AudioMeter, PositionAndColour)
{
    // The positions fit a straight scale from -60 dB (0) to 0 dB (1): -30 gives 0.5 and -40 gives
    // 20/60 = 1/3, while +2 clamps to 1 and -90 to 0. Red covers -6 and above, orange -12 and -18,
    // green -30 and below.
    const struct
    {
        double db;
        double position;
        AudioMeter::Colour colour;
    } cases[] = {
        {-3, 0.95, AudioMeter::Colour::red},
        {-6, 0.9, AudioMeter::Colour::red},
        {-12, 0.8, AudioMeter::Colour::orange},
        {-18, 0.7, AudioMeter::Colour::orange},
        {-40, 1.0 / 3, AudioMeter::Colour::green},
        {-30, 0.5, AudioMeter::Colour::green},
        {2, 1, AudioMeter::Colour::red},
        {-60, 0, AudioMeter::Colour::green},
        {-90, 0, AudioMeter::Colour::green},
    };
    for (const auto &c : cases) {
        // Streaming the dB value makes a failing case name its input.
        EXPECT_NEAR(AudioMeter::position(c.db), c.position, 1e-12) << c.db;
        EXPECT_EQ(AudioMeter::colour(c.db), c.colour) << c.db;
    }
}

TEST(AudioMeter, CurrentLevels)
{
    // Frame 0 has two values, frame 1 only one, frame 2 three and frame 3 none; a frame needs at
    // least two values, or both channels read the -60 dB floor.
    const Levels levels {{-10, -20}, {-5}, {-1, -2, -3}, {}};
    using Pair = std::array<double, 2>;
    EXPECT_EQ(AudioMeter::current(levels, 0), (Pair {-10, -20}));
    EXPECT_EQ(AudioMeter::current(levels, 1), (Pair {-60, -60})) << "one value is not enough";
    EXPECT_EQ(AudioMeter::current(levels, 2), (Pair {-1, -2})) << "extra channels are ignored";
    EXPECT_EQ(AudioMeter::current(levels, 3), (Pair {-60, -60}));
    EXPECT_EQ(AudioMeter::current(levels, 4), (Pair {-60, -60}));
    EXPECT_EQ(AudioMeter::current(levels, -1), (Pair {-60, -60}));
    EXPECT_EQ(AudioMeter::current({}, 0), (Pair {-60, -60}));
    // Both NaN and positive infinity read as the floor, not as a full bar.
    EXPECT_EQ(AudioMeter::current({{std::nan(""), INFINITY}}, 0), (Pair {-60, -60}))
        << "not finite is the floor";
}

TEST(AudioMeter, PeaksHoldOverTheLast26Frames)
{
    using Pair = std::array<double, 2>;
    // Frame 30 covers frames 5…30, whose highest levels are those of frame 30.
    EXPECT_EQ(AudioMeter::peaks(ramp(), 30), (Pair {-70, -90}));
    // At frame 10 the hold window is clipped at frame 0, so it covers 0…10 and frame 10 is the
    // loudest.
    EXPECT_EQ(AudioMeter::peaks(ramp(), 10), (Pair {-90, -110}));

    // A loud frame 4 falls out of the hold at frame 30 but not at frame 29.
    Levels loud = ramp();
    // The window at frame n is n-25…n: 4…29 still holds frame 4, but 5…30 does not.
    loud[4] = {-1, -2};
    EXPECT_EQ(AudioMeter::peaks(loud, 29), (Pair {-1, -2}));
    EXPECT_EQ(AudioMeter::peaks(loud, 30), (Pair {-70, -90}));

    // Beyond the levels: the bars fall to the floor, the markers hold the last 26 frames (74…99).
    Levels tail = ramp();
    // Frame 73 is made 0 dB but sits just before the window 74…99, so the peak is frame 99's {-1,
    // -21}. This proves the window is counted back from the last frame, not from frame 150.
    tail[73] = {0, 0};
    EXPECT_EQ(AudioMeter::current(tail, 150), (Pair {-60, -60}));
    EXPECT_EQ(AudioMeter::peaks(tail, 150), (Pair {-1, -21}));

    EXPECT_EQ(AudioMeter::peaks({}, 5), (Pair {-60, -60}));
    EXPECT_EQ(AudioMeter::peaks(ramp(), -1), (Pair {-60, -60}));
    // A single value still moves the left marker; the right one stays on the floor.
    EXPECT_EQ(AudioMeter::peaks({{-20}}, 0), (Pair {-20, -60}));
    // NaN and -infinity are skipped per channel: the left peak comes from frame 0 and the right
    // one from frame 1.
    EXPECT_EQ(AudioMeter::peaks({{-20, NAN}, {-INFINITY, -30}}, 1), (Pair {-20, -30}));
}

TEST(AudioMeter, Geometry)
{
    const auto g = AudioMeter::geometry(QSizeF(520, 240));
    // Here x(-60) is 34 and x(0) is 34 + 458 = 492.
    EXPECT_DOUBLE_EQ(g.length, 458);
    EXPECT_DOUBLE_EQ(g.thickness, 26);
    EXPECT_NEAR(g.gap, 11.7, 1e-9);
    EXPECT_NEAR(g.top, 77.15, 1e-9);
    // The second row starts below the first row plus the gap: 77.15 + 26 + 11.7 = 114.85. The
    // ticks lie 30 below it.
    EXPECT_NEAR(g.rowY(1), 114.85, 1e-9);
    EXPECT_NEAR(g.tickY(), 144.85, 1e-9);
    EXPECT_DOUBLE_EQ(g.x(-60), 34);
    EXPECT_DOUBLE_EQ(g.x(0), 34 + 458);

    const auto narrow = AudioMeter::geometry(QSizeF(90, 60));
    EXPECT_DOUBLE_EQ(narrow.length, 40);
    EXPECT_DOUBLE_EQ(narrow.thickness, 10);
    // In both sizes the gap is 0.45 of the thickness: 11.7 = 0.45 × 26 and 4.5 = 0.45 × 10.
    EXPECT_DOUBLE_EQ(narrow.gap, 4.5);
}

TEST(AudioMeter, PaintsBarsAndMarkersWhereTheGeometrySays)
{
    // Left at -3 dB (red, 95 %), right silent; the left peak sits at 0 dB from an earlier frame.
    AudioMeter meter({{0, -60}, {-3, -80}}, 1);
    meter.resize(520, 240);
    QImage picture(meter.size(), QImage::Format_ARGB32);
    picture.fill(Qt::black);
    meter.render(&picture);
    const auto g = AudioMeter::geometry(meter.size());
    // Each row is sampled at its vertical centre.
    const int leftRow = int(g.rowY(0) + g.thickness / 2);
    const int rightRow = int(g.rowY(1) + g.thickness / 2);
    const QColor red = AudioMeter::paint(AudioMeter::Colour::red);
    EXPECT_EQ(picture.pixelColor(int(g.barX + g.length * 0.5), leftRow), red);
    // The samples stay a few pixels either side of the 95 % edge, so rounding at the bar's end
    // does not decide the result.
    EXPECT_EQ(picture.pixelColor(int(g.barX + g.length * 0.95) - 2, leftRow), red);
    EXPECT_NE(picture.pixelColor(int(g.barX + g.length * 0.95) + 3, leftRow), red) << "the bar ends at 95 %";
    // Frame 0's left level of 0 dB is still inside the hold at frame 1, so the marker sits at the
    // full length, in red.
    EXPECT_EQ(picture.pixelColor(int(g.barX + g.length) - 1, leftRow), red) << "the held peak at 0 dB";
    // The right level of -80 dB is below the floor, yet a green strip only a few pixels wide is
    // drawn at the bar's start.
    EXPECT_EQ(picture.pixelColor(int(g.barX), rightRow), AudioMeter::paint(AudioMeter::Colour::green))
        << "a silent channel keeps a sliver";
    EXPECT_NE(picture.pixelColor(int(g.barX) + 3, rightRow), AudioMeter::paint(AudioMeter::Colour::green));
}
