#include "Orvane/platform/WindowPlacement.h"

#include <gtest/gtest.h>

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
