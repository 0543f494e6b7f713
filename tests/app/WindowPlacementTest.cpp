#include "Orvane/platform/WindowPlacement.h"

#include <gtest/gtest.h>

#include <optional>

TEST(WindowPlacement, WindowsOpenInsideTheAvailableArea)
{
    // A 1600 × 1000 screen with a 40-pixel panel on top; frames of 30 pixels of title and 4 of border.
    const QRect available(0, 40, 1600, 960);
    const QMargins frame(4, 34, 4, 4);
    const struct Case
    {
        const char *what;
        QSize preferred;
        QRect expected;
    } cases[] = {
        {"the player fits, centred", {1000, 700}, {300, 185, 1000, 700}},
        {"the batch window fits, centred", {1120, 780}, {240, 145, 1120, 780}},
        {"too tall: as tall as the area leaves", {1000, 2000}, {300, 74, 1000, 922}},
        {"too wide and tall", {4000, 3000}, {4, 74, 1592, 922}},
        {"an empty size", {0, 0}, {799, 534, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed = WindowPlacement::fitted(c.preferred, available, frame);
        EXPECT_EQ(placed, c.expected);
        EXPECT_TRUE(available.contains(placed.marginsAdded(frame)));
    }
    // A screen to the right of another, and an area smaller than the frame itself.
    EXPECT_EQ(WindowPlacement::fitted({800, 600}, QRect(1920, 0, 1280, 800), {}), QRect(2160, 100, 800, 600));
    EXPECT_EQ(WindowPlacement::fitted({800, 600}, QRect(0, 0, 6, 6), QMargins(4, 4, 4, 4)).size(),
              QSize(1, 1));
}

// Once the desktop has framed a window, a frame taller than the estimate may run it off the area: it is
// fitted again with that frame, as little changed as it takes; a window that fits is left where it is.
TEST(WindowPlacement, AShownWindowIsFittedAgainWithItsRealFrame)
{
    const QRect available(0, 0, 1280, 800);
    const struct Case
    {
        const char *what;
        QRect geometry;
        QMargins frame;
        std::optional<QRect> expected;
    } cases[] = {
        {"placed at y 48 under a 48-pixel title: 16 off the bottom",
         {80, 48, 1120, 768},
         {4, 48, 4, 4},
         QRect(80, 48, 1120, 748)},
        {"off the right edge: moved, not shrunk",
         {400, 100, 1000, 600},
         {4, 30, 4, 4},
         QRect(276, 100, 1000, 600)},
        {"above the top: moved down", {100, 10, 800, 600}, {4, 30, 4, 4}, QRect(100, 30, 800, 600)},
        {"inside", {80, 48, 1120, 700}, {4, 48, 4, 4}, std::nullopt},
        {"no frame, inside", {0, 0, 1280, 800}, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto refitted = WindowPlacement::refitted(c.geometry, c.frame, available);
        EXPECT_EQ(refitted, c.expected);
        if (refitted)
            EXPECT_TRUE(available.contains(refitted->marginsAdded(c.frame)));
    }
}
