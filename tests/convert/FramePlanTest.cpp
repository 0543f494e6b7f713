/*
 * Checks FramePlan, which maps each output frame, and for interlaced output each of its two
 * fields, to a source frame. Parameterised cases give a source's frame count and rate, the output
 * rate and whether it is interlaced, then compare the output length, whether fields are woven from
 * two source frames, and the leading source frames.
 */
#include "convert/FramePlan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RateCase
{
    const char *what;
    int64_t frames;
    int srcNum, srcDen, outNum, outDen;
    bool interlaced;
    int64_t expectedFrames;
    bool weaves;
    std::vector<int64_t> firstFields; // source frame of each output frame (first field), from the start
    std::vector<int64_t> secondFields; // second field's source frame when weaving
};

class FramePlanRates : public testing::TestWithParam<RateCase>
{
};

TEST_P(FramePlanRates, MapsOutputFramesToSourceFrames)
{
    const RateCase &c = GetParam();
    const FramePlan plan = FramePlan::convert(c.frames, c.srcNum, c.srcDen, c.outNum, c.outDen, c.interlaced);
    EXPECT_EQ(plan.outputFrames(), c.expectedFrames);
    EXPECT_EQ(plan.weaves(), c.weaves);
    for (size_t i = 0; i < c.firstFields.size(); ++i)
        EXPECT_EQ(plan.sourceFrame(int64_t(i), 0), c.firstFields[i]) << "output frame " << i;
    for (size_t i = 0; i < c.secondFields.size(); ++i)
        EXPECT_EQ(plan.sourceFrame(int64_t(i), 1), c.secondFields[i]) << "output frame " << i;
    // Never past the source's last frame.
    EXPECT_LT(plan.sourceFrame(plan.outputFrames() - 1, 1), c.frames);
}

// Worked counts: 30 frames at 30000/1001 last 1.001 s, which at 25 fps is 25.025 frames, rounded
// up to 26, with source frame 6 dropped; 5 frames at 50 fps into 25 give 2.5, rounded up to 3; in
// the odd-count weave the third output frame has no partner, so both its fields take frame 4.
INSTANTIATE_TEST_SUITE_P(
    Rates,
    FramePlanRates,
    testing::Values(
        RateCase {"same rate", 50, 25, 1, 25, 1, false, 50, false, {0, 1, 2, 3}, {}},
        RateCase {"25 to 50 repeats", 50, 25, 1, 50, 1, false, 100, false, {0, 0, 1, 1, 2}, {}},
        RateCase {"50 to 25 drops", 50, 50, 1, 25, 1, false, 25, false, {0, 2, 4, 6}, {}},
        RateCase {"odd count rounds up", 5, 50, 1, 25, 1, false, 3, false, {0, 2, 4}, {}},
        RateCase {"29.97 to 25 drops one in six",
                  30,
                  30000,
                  1001,
                  25,
                  1,
                  false,
                  26,
                  false,
                  {0, 1, 2, 3, 4, 5, 7},
                  {}},
        RateCase {"25 into 1080i50 keeps frames", 50, 25, 1, 25, 1, true, 50, false, {0, 1, 2}, {}},
        RateCase {"50 into 1080i50 weaves pairs", 50, 50, 1, 25, 1, true, 25, true, {0, 2, 4}, {1, 3, 5}},
        RateCase {
            "59.94 into 1080i59.94 weaves", 10, 60000, 1001, 30000, 1001, true, 5, true, {0, 2}, {1, 3}},
        RateCase {
            "odd frames weave the last with itself", 5, 50, 1, 25, 1, true, 3, true, {0, 2, 4}, {1, 3, 4}},
        RateCase {"one frame", 1, 25, 1, 50, 1, false, 2, false, {0, 0}, {}}),
    [](const testing::TestParamInfo<RateCase> &info) {
        // Test parameter names may hold only letters, digits and underscores, so every other
        // character of the description becomes an underscore.
        std::string name = info.param.what;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(FramePlan, OneToOneAndBadRatesKeepEveryFrame)
{
    const FramePlan still = FramePlan::oneToOne(1);
    EXPECT_EQ(still.outputFrames(), 1);
    EXPECT_EQ(still.sourceFrame(0), 0);

    // A zero source rate numerator gives a plan that keeps all 7 frames one to one, without
    // weaving even though the output is interlaced.
    const FramePlan broken = FramePlan::convert(7, 0, 1, 25, 1, true);
    EXPECT_EQ(broken.outputFrames(), 7);
    EXPECT_FALSE(broken.weaves());
    EXPECT_EQ(broken.sourceFrame(6), 6);
}

} // namespace
