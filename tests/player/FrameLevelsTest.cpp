#include "player/FrameLevels.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int16_t> silence(int64_t sampleFrames)
{
    return std::vector<int16_t>(size_t(sampleFrames) * 2, 0);
}

// Feeds the stream in uneven chunks, so that frame spans straddle chunk edges.
void feed(FrameLevels &levels, const std::vector<int16_t> &stream, int64_t chunk = 1000)
{
    const int64_t total = int64_t(stream.size()) / 2;
    for (int64_t at = 0; at < total; at += chunk)
        levels.add(stream.data() + at * 2, std::min(chunk, total - at));
}

double level(const QJsonArray &levels, int frame, int channel)
{
    return levels.at(frame).toArray().at(channel).toDouble();
}

} // namespace

TEST(FrameLevels, PeaksLandInTheFrameWhoseTimeSpanHoldsThem)
{
    struct Case
    {
        int rateNum, rateDen;
        int64_t lastOfFrame0; // last sample position of frame 0
    };
    // 25 fps: 1920 samples a frame; 29.97 fps: frame 0 ends before sample ceil(1601.6) = 1602.
    for (const Case c : {Case {25, 1, 1919}, Case {30000, 1001, 1601}, Case {50, 1, 959}}) {
        SCOPED_TRACE(c.rateNum);
        auto stream = silence(48000);
        stream[size_t(c.lastOfFrame0) * 2] = 16384; // left, last sample of frame 0
        stream[size_t(c.lastOfFrame0 + 1) * 2 + 1] = -32768; // right, first sample of frame 1
        FrameLevels levels(10, c.rateNum, c.rateDen);
        feed(levels, stream, 777);
        const QJsonArray json = levels.toJson();
        ASSERT_EQ(json.size(), 10);
        EXPECT_DOUBLE_EQ(level(json, 0, 0), -6.02);
        EXPECT_DOUBLE_EQ(level(json, 0, 1), -80.0);
        EXPECT_DOUBLE_EQ(level(json, 1, 0), -80.0);
        EXPECT_DOUBLE_EQ(level(json, 1, 1), 0.0);
    }
}

TEST(FrameLevels, OneListPerFrameWhateverTheSoundLength)
{
    // Sound shorter than the picture: the frames past its end read the floor.
    auto loud = std::vector<int16_t>(size_t(1920 * 3) * 2, 32767);
    FrameLevels shortSound(5, 25, 1);
    feed(shortSound, loud);
    QJsonArray json = shortSound.toJson();
    ASSERT_EQ(json.size(), 5);
    EXPECT_DOUBLE_EQ(level(json, 2, 1), 0.0);
    EXPECT_DOUBLE_EQ(level(json, 3, 0), -80.0);
    EXPECT_DOUBLE_EQ(level(json, 4, 1), -80.0);

    // Sound longer than the picture: the rest is ignored.
    FrameLevels longSound(2, 25, 1);
    feed(longSound, std::vector<int16_t>(size_t(48000) * 2, 100));
    EXPECT_EQ(longSound.toJson().size(), 2);

    // No sound at all still gives one floor entry per frame.
    EXPECT_EQ(FrameLevels(7, 25, 1).toJson().size(), 7);
}

TEST(FrameLevels, DecibelsStayWithinTheFloorAndFullScale)
{
    EXPECT_DOUBLE_EQ(FrameLevels::decibels(0), -80.0);
    EXPECT_DOUBLE_EQ(FrameLevels::decibels(1), -80.0); // −90.3 dB, clamped
    EXPECT_DOUBLE_EQ(FrameLevels::decibels(32768), 0.0);
    EXPECT_DOUBLE_EQ(FrameLevels::decibels(3277), -20.0);
}
