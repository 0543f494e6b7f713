#include "Orvane/player/model/FrameCache.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

FrameViews frame(int number)
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(number, 0, 0));
    return FrameViews {image, std::nullopt, image};
}

// Asks for and stores every frame the cache wants until its window is complete; gives their order.
std::vector<qint64> fillWindow(FrameCache &cache)
{
    std::vector<qint64> order;
    while (const auto i = cache.nextWanted()) {
        cache.markDecoding(*i);
        cache.store(*i, frame(int(*i)));
        order.push_back(*i);
    }
    return order;
}

std::vector<qint64> held(const FrameCache &cache)
{
    std::vector<qint64> frames;
    for (qint64 i = 0; i < cache.frames(); ++i)
        if (cache.get(i))
            frames.push_back(i);
    return frames;
}

} // namespace

TEST(FrameCache, BudgetAndFrameSizes)
{
    EXPECT_LE(FrameCache::defaultBudget(), qint64(512) << 20);
    EXPECT_GT(FrameCache::defaultBudget(), 0);
    // A keyed 1080 frame at a 1000-pixel panel: 1000 × 562 pixels, 9 bytes each, in whole pages.
    const qint64 keyed = FrameCache::frameBytes(1920, 1080, true, 1000);
    EXPECT_GE(keyed, 1000 * 562 * 9);
    EXPECT_LT(keyed, 1000 * 562 * 9 + 4096 * 4);
    EXPECT_LT(FrameCache::frameBytes(1920, 1080, false, 1000), keyed / 2);
    // Never enlarged: a small clip at a wide panel keeps its own size.
    EXPECT_EQ(FrameCache::frameBytes(100, 50, false, 1000), FrameCache::frameBytes(100, 50, false, 100));

    EXPECT_EQ(FrameCache::capacityFor(1000, 100, 50), 10);
    EXPECT_EQ(FrameCache::capacityFor(1000, 100, 4), 4) << "never more than the clip";
    EXPECT_EQ(FrameCache::capacityFor(10, 100, 50), 1) << "always the frame on screen";
    EXPECT_EQ(FrameCache::capacityFor(1000, 100, 0), 0);
}

TEST(FrameCache, AWholeClipFillsInOrderAndStays)
{
    FrameCache cache;
    cache.reset(5, 5);
    EXPECT_EQ(fillWindow(cache), (std::vector<qint64> {0, 1, 2, 3, 4}));
    cache.setAnchor(3);
    cache.setAnchor(0);
    EXPECT_EQ(held(cache), (std::vector<qint64> {0, 1, 2, 3, 4}));
    EXPECT_FALSE(cache.nextWanted());
}

TEST(FrameCache, TheWindowKeepsAQuarterBehindTheAnchorAndWrapsToTheStart)
{
    FrameCache cache;
    cache.reset(20, 8);
    EXPECT_EQ(cache.behind(), 2);
    EXPECT_EQ(fillWindow(cache), (std::vector<qint64> {0, 1, 2, 3, 4, 5, 6, 7}));
    cache.setAnchor(1);
    EXPECT_EQ(held(cache), (std::vector<qint64> {0, 1, 2, 3, 4, 5, 6, 7}))
        << "nothing lies behind frame 0, so near the start the window lies ahead";

    cache.setAnchor(5);
    EXPECT_EQ(held(cache), (std::vector<qint64> {3, 4, 5, 6, 7})) << "two frames stay behind the anchor";
    EXPECT_EQ(fillWindow(cache), (std::vector<qint64> {8, 9, 10}));

    // A jump back: the anchor first, then the frames behind it nearest first, then those ahead.
    cache.setAnchor(14);
    fillWindow(cache);
    cache.setAnchor(10);
    EXPECT_EQ(held(cache), (std::vector<qint64> {12, 13, 14, 15}));
    EXPECT_EQ(fillWindow(cache), (std::vector<qint64> {10, 9, 8, 11}));
    // And forwards again: ahead first.
    cache.setAnchor(17);
    EXPECT_EQ(fillWindow(cache), (std::vector<qint64> {17, 18, 19, 0, 1, 2, 16}));

    cache.setAnchor(19);
    EXPECT_EQ(fillWindow(cache), (std::vector<qint64> {3, 4}));
    EXPECT_EQ(held(cache), (std::vector<qint64> {0, 1, 2, 3, 4, 17, 18, 19}))
        << "after the last frame comes frame 0";
    EXPECT_EQ(cache.heldCount(), 8);
    cache.setAnchor(0);
    EXPECT_EQ(held(cache), (std::vector<qint64> {0, 1, 2, 3, 4})) << "the loop starts again at frame 0";
    EXPECT_EQ(fillWindow(cache), (std::vector<qint64> {5, 6, 7}));

    cache.setAnchor(42);
    cache.setAnchor(-1);
    EXPECT_EQ(cache.anchor(), 0) << "frames outside the clip are ignored";
}

TEST(FrameCache, SteppingBackFindsEveryFrameAndRefillsBehind)
{
    FrameCache cache;
    cache.reset(100, 40);
    cache.setAnchor(60);
    fillWindow(cache);
    // Held down, the left arrow finds each frame already held, and each step brings in one frame at the
    // back, which the fill renders; the frame at the front is let go.
    for (qint64 f = 59; f >= 20; --f) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(cache.get(f));
        cache.setAnchor(f);
        EXPECT_EQ(fillWindow(cache), (std::vector<qint64> {f - 10}));
        EXPECT_FALSE(cache.get(f + 30));
        EXPECT_EQ(cache.heldCount(), 40);
    }
}

TEST(FrameCache, DecodesThatEndOutsideTheWindowOrFailAreNotKept)
{
    FrameCache cache;
    cache.reset(10, 3);
    cache.markDecoding(0);
    cache.markDecoding(1);
    EXPECT_EQ(cache.nextWanted(), 2) << "frames being decoded are not asked for twice";

    cache.setAnchor(5);
    cache.store(0, frame(0));
    EXPECT_FALSE(cache.get(0)) << "it left the window while it was decoded";
    EXPECT_EQ(cache.heldCount(), 0);

    cache.markDecoding(5);
    cache.store(5, std::nullopt);
    EXPECT_EQ(cache.nextWanted(), 6) << "a failed frame is not asked for again while it stays";
    cache.setAnchor(1);
    cache.setAnchor(5);
    EXPECT_EQ(cache.nextWanted(), 5) << "once it left the window, it may be tried again";

    cache.clear();
    EXPECT_EQ(cache.frames(), 0);
    EXPECT_FALSE(cache.nextWanted());
    EXPECT_FALSE(cache.get(0));
}
