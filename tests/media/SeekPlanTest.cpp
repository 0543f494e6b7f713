#include "clip/SeekPlan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A clip with a keyframe every 25 pictures, as the container's index tells it: a full index lists
// every packet, a partial one only the keyframes up to `knownUpTo`.
SeekPlan::Index indexAt(int64_t frame, bool full, int64_t knownUpTo = INT64_MAX)
{
    SeekPlan::Index index;
    index.full = full;
    const int64_t known = std::min(frame, knownUpTo);
    if (known >= 0)
        index.keyAtOrBefore = known / 25 * 25;
    return index;
}

// Reads pictures `from` to `to` of that clip in decoding order (a keyframe before the two B-pictures
// shown ahead of it).
void readThrough(SeekPlan &plan, int64_t from, int64_t to)
{
    for (int64_t picture = from; picture <= to; ++picture)
        plan.noteRead(picture, picture % 25 == 0);
}

struct Jump
{
    const char *what;
    int64_t current;
    int64_t target;
    bool full; // the container lists every packet
    int64_t indexKnownUpTo; // a partial index names keyframes only up to here
    int64_t readUpTo; // pictures read since the last seek, from `current` on; -1 for none
    bool seek;
};

TEST(SeekPlan, SeeksOnlyWhereAKeyframeLiesOrMayLieBetween)
{
    constexpr int64_t reach = 5;
    const std::vector<Jump> jumps {
        {"a few frames on: decoded through", 10, 14, false, 0, 16, false},
        {"full index, a keyframe between", 10, 600, true, INT64_MAX, 16, true},
        {"full index, none between", 30, 49, true, INT64_MAX, 36, false},
        {"partial index knowing only the first keyframe, far frame", 0, 5000, false, 0, 6, true},
        {"partial index, far frame past what was read, then a jump further",
         5000,
         12000,
         false,
         5000,
         5010,
         true},
        {"read past the frame, a keyframe among the packets", 20, 40, false, 0, 45, true},
        {"read past the frame, none among the packets", 26, 40, false, 25, 45, false},
        {"past what was read, nearer than what a seek could waste", 45, 60, false, 25, 49, false},
        {"past what was read, further than what a seek could waste", 30, 52, false, 25, 36, true},
        {"nothing known of any keyframe", 10, 200, false, -1, -1, true},
        {"backwards", 100, 40, false, 0, 110, true},
    };
    for (const Jump &jump : jumps) {
        SCOPED_TRACE(jump.what);
        SeekPlan plan;
        if (jump.readUpTo >= 0)
            readThrough(plan, jump.current, jump.readUpTo);
        EXPECT_EQ(plan.worthSeeking(jump.current,
                                    jump.target,
                                    reach,
                                    indexAt(jump.target, jump.full, jump.indexKnownUpTo),
                                    indexAt(jump.current + 1, jump.full, jump.indexKnownUpTo)),
                  jump.seek);
    }
}

TEST(SeekPlan, ForgetsWhatWasReadWhenTheDemuxerMoves)
{
    SeekPlan plan;
    readThrough(plan, 26, 60);
    const SeekPlan::Index partial = indexAt(40, false, 25);
    EXPECT_FALSE(plan.worthSeeking(26, 40, 5, partial, indexAt(27, false, 25)));
    plan.restart();
    // Read from elsewhere since: nothing is known of 27 to 40 any more, and a seek wastes at most the
    // one picture after the keyframe at 25.
    readThrough(plan, 100, 110);
    EXPECT_TRUE(plan.worthSeeking(26, 40, 5, partial, indexAt(27, false, 25)));
}

TEST(SeekPlan, AfterALongRunOfPicturesThatStandAloneKnowsTheLatestOnes)
{
    SeekPlan plan;
    for (int64_t picture = 0; picture <= 100000; ++picture)
        plan.noteRead(picture, true);
    const SeekPlan::Index none;
    // A keyframe read between the picture held and the frame; past what was read, the latest keyframe
    // read is the picture held, so a seek wastes nothing.
    EXPECT_TRUE(plan.worthSeeking(99990, 99992, 1, none, none));
    EXPECT_TRUE(plan.worthSeeking(100000, 100003, 1, none, none));
}

TEST(SeekPlan, ReachesBackOverTheWidestStretchWithoutAKeyframeAcrossSeeks)
{
    SeekPlan plan;
    EXPECT_EQ(plan.reachBack(), 0);
    // One keyframe read alone tells nothing of the stretch before it.
    readThrough(plan, 20, 30);
    EXPECT_EQ(plan.reachBack(), 0);
    // Two read in one stretch: 25 pictures apart, and room for pictures decoded ahead of their turn.
    readThrough(plan, 31, 60);
    const int64_t reach = plan.reachBack();
    EXPECT_GE(reach, 25 + 3);
    EXPECT_LE(reach, 25 + 16);
    // Kept when the demuxer moves; keyframes read on either side of a move are no neighbours.
    plan.restart();
    plan.noteRead(4000, true);
    plan.restart();
    plan.noteRead(100, true);
    EXPECT_EQ(plan.reachBack(), reach);
    // A frame sought far from its keyframe widens it.
    plan.noteKeyFound(700, 500);
    EXPECT_GE(plan.reachBack(), 200 + 3);
}

TEST(SeekPlan, BackingOffReachesTheStartOfAnyClip)
{
    for (const int64_t target : {int64_t(1), int64_t(77), int64_t(1) << 40}) {
        int64_t backoff = 0;
        int seeks = 0;
        while (SeekPlan::aim(target, backoff) > 0 && seeks < 64) {
            const int64_t widened = SeekPlan::widened(backoff);
            EXPECT_GT(widened, backoff);
            backoff = widened;
            ++seeks;
        }
        EXPECT_EQ(SeekPlan::aim(target, backoff), 0) << target;
        EXPECT_GE(SeekPlan::fromFurtherBack(target, SeekPlan::aim(target, 0)), 4);
    }
}

} // namespace
