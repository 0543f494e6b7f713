/*
 * Checks how FrameDamage gathers the frames a conversion could not use and words them. Frames from
 * single adds or half-open ranges count once each, are shown from one, and are split into damaged
 * frames and frames that may depend on them. Each case fills a fresh FrameDamage and compares
 * message() with the exact sentence.
 */
#include "convert/FrameDamage.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

// Each pair is a half-open range from zero, so {76, 114} adds frames 76 to 113, and the reason
// names the first of them counted from one.
FrameDamage damageOf(std::initializer_list<std::pair<int64_t, int64_t>> ranges)
{
    FrameDamage damage;
    for (const auto &[first, end] : ranges)
        damage.addRange(first, end, QStringLiteral("frame %1 is bad.").arg(first + 1));
    return damage;
}

} // namespace

TEST(FrameDamage, CountsEachFrameOnceAndNamesThePlacesFromOne)
{
    struct Case
    {
        std::initializer_list<std::pair<int64_t, int64_t>> ranges;
        const char *text;
    };
    // In the third case the ranges give frames 9–11, 2, 10 again and 12–13: six distinct frames,
    // shown from one as 3 and 10–14.
    const Case cases[] {
        {{{76, 114}}, "38 of 150 frames of CLIP.mov could not be decoded (frames 77–114)."},
        {{{4, 5}}, "1 of 150 frames of CLIP.mov could not be decoded (frame 5)."},
        // Frames met again (a frame repeated to the output's rate) and touching ranges count once.
        {{{9, 12}, {2, 3}, {10, 11}, {12, 14}},
         "6 of 150 frames of CLIP.mov could not be decoded (frames 3 and 10–14)."},
        {{{0, 1}, {2, 3}, {4, 5}}, "3 of 150 frames of CLIP.mov could not be decoded (frames 1, 3 and 5)."},
        // Past five places the count says the rest.
        {{{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 12}, {20, 23}},
         "10 of 150 frames of CLIP.mov could not be decoded (frames 1, 3, 5, 7, 9 and 5 more)."},
    };
    // In the last case the ranges hold 10 frames and five places are named, so "5 more" counts the
    // frames left, 10 minus 5, not the places.
    for (const Case &c : cases) {
        const FrameDamage damage = damageOf(c.ranges);
        EXPECT_EQ(damage.message("CLIP.mov", 150, true, false).toStdString(), c.text);
    }
}

TEST(FrameDamage, ReadersGiveTheEarliestReasonAndAOneFrameSourceItsReasonAlone)
{
    FrameDamage damage;
    EXPECT_TRUE(damage.isEmpty());
    // An empty range such as [5, 5) adds no frame.
    damage.addRange(5, 5, "nothing");
    EXPECT_TRUE(damage.isEmpty());
    damage.add(7, "shot_0008.tga is cut short.");
    damage.add(2, "shot_0003.tga is not a TGA image this engine can read.");
    EXPECT_EQ(damage.count(), 2);
    // Frame 7 went in before frame 2, yet the message gives frame 2's reason, the earliest; for a
    // one-frame source that reason stands alone.
    EXPECT_EQ(
        damage.message("shot", 10, false, true).toStdString(),
        "2 of 10 frames of shot could not be read (frames 3 and 8). shot_0003.tga is not a TGA image this "
        "engine can read.");
    EXPECT_EQ(damage.message("shot", 1, false, true).toStdString(),
              "shot_0003.tga is not a TGA image this engine can read.");
}

TEST(FrameDamage, FramesThatMayDependOnADamagedPictureAreNamedApartFromTheDamagedOnes)
{
    struct Case
    {
        std::initializer_list<int64_t> damaged;
        std::initializer_list<int64_t> dependent;
        const char *text;
    };
    // In the first case 1 damaged and 12 dependent frames make 13, and "9 more" counts the
    // dependents beyond the three named.
    const Case cases[] {
        {{26},
         {25, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48},
         "13 of 50 frames of CLIP.mov could not be decoded (frame 27 is damaged; frames 26, 29, 31 and 9 "
         "more may depend on it)."},
        {{13, 26},
         {14, 15},
         "4 of 50 frames of CLIP.mov could not be decoded (frames 14 and 27 are damaged; "
         "frames 15–16 may depend on them)."},
        {{7},
         {6},
         "2 of 50 frames of CLIP.mov could not be decoded (frame 8 is damaged; frame 7 may depend on it)."},
        // A frame met as damaged itself is not counted again as one that depends on damage.
        {{7, 8},
         {8, 9},
         "3 of 50 frames of CLIP.mov could not be decoded (frames 8–9 are damaged; frame 10 may "
         "depend on them)."},
        {{},
         {3},
         "1 of 50 frames of CLIP.mov could not be decoded (frame 4 may depend on a damaged picture)."},
    };
    for (const Case &c : cases) {
        FrameDamage damage;
        // Dependents go in first, so in the fourth case frame 8, added as dependent and then as
        // damaged, counts once as damaged: three frames in all.
        for (const int64_t frame : c.dependent)
            damage.add(frame, "dependent", true);
        for (const int64_t frame : c.damaged)
            damage.add(frame, QStringLiteral("Frame %1 of CLIP.mov could not be decoded.").arg(frame + 1));
        EXPECT_FALSE(damage.isEmpty());
        EXPECT_EQ(damage.message("CLIP.mov", 50, true, false).toStdString(), c.text);
    }
}
