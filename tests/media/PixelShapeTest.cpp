/*
 * Checks which stored pixel-aspect fractions PixelShape::of takes, the width each one shows at,
 * and that any shape left square equals a default PixelShape.
 */
#include "media/PixelShape.h"

#include <gtest/gtest.h>

TEST(PixelShape, TakesAShapeOnlyWhereItCanBeMeant)
{
    struct Case
    {
        const char *name;
        int num, den, width, height;
        int shownWidth; // the width as shown; the stored width where the pixels are taken as square
    };
    // The shown width is the stored width times num over den, rounded to the nearest pixel: 1440 ×
    // 4/3 = 1920, and 720 × 32/27 = 853.3, which gives 853. Fractions past 4:1 or 1:4,
    // non-positive ones and those without a denominator keep the stored width, and so do those
    // whose shown picture would grow too large. 10001/10000 rounds back to 1920 and counts as
    // square.
    const Case cases[] {
        {"HD stored 1440 wide, shown 16:9", 4, 3, 1440, 1080, 1920},
        {"DV PAL 4:3", 16, 15, 720, 576, 768},
        {"DV PAL 16:9", 64, 45, 720, 576, 1024},
        {"DV NTSC 16:9, to the nearest pixel", 32, 27, 720, 480, 853},
        {"DV NTSC 4:3, narrower than stored", 8, 9, 720, 480, 640},
        {"unreduced", 128, 90, 720, 576, 1024},
        {"four times as wide, the most taken", 4, 1, 480, 270, 1920},
        {"unknown", 0, 1, 720, 576, 720},
        {"no denominator", 4, 0, 720, 576, 720},
        {"negative", -4, 3, 1440, 1080, 1440},
        {"past 4:1", 5, 1, 480, 270, 480},
        {"past 1:4", 1, 5, 480, 270, 480},
        {"absurd", 65535, 1, 720, 576, 720},
        {"shown wider than a source may be", 4, 1, 8192, 1080, 8192},
        {"shown larger than a source may be", 2, 1, 8000, 8000, 8000},
        {"square to the nearest pixel", 10001, 10000, 1920, 1080, 1920},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PixelShape shape = PixelShape::of(c.num, c.den, c.width, c.height);
        EXPECT_EQ(shape.shownWidth(c.width), c.shownWidth);
        EXPECT_EQ(shape.isSquare(), c.shownWidth == c.width);
        if (shape.isSquare()) {
            EXPECT_EQ(shape, PixelShape());
        }
    }
    // The fraction is kept in reduced form, so 128/90 comes back as 64/45.
    EXPECT_EQ(PixelShape::of(128, 90, 720, 576).num(), 64);
    EXPECT_EQ(PixelShape::of(128, 90, 720, 576).den(), 45);
}
