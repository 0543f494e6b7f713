/*
 * Checks that Timecode::text splits a frame count at the rate rounded to a whole number, so 1799
 * frames at 29.97 fps counts as 30 fps and gives 59 s and 29 frames. Negative counts give zero,
 * and a zero, NaN or huge rate falls back to 25.
 */
#include "Orvane/engine/Timecode.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(Timecode, CountsWholeFramesAtTheRoundedRate)
{
    const struct
    {
        qint64 frames;
        double fps;
        const char *text;
    } table[] = {
        {0, 25, "00:00:00:00"},
        {50, 25, "00:00:02:00"},
        {1799, 29.97, "00:00:59:29"},
        {90000, 25, "01:00:00:00"},
        {59, 59.94, "00:00:00:59"},
        {-3, 25, "00:00:00:00"},
        {26, 0, "00:00:01:01"},
        {26, std::numeric_limits<double>::quiet_NaN(), "00:00:01:01"},
        {26, 1e300, "00:00:01:01"},
    };
    for (const auto &row : table)
        EXPECT_EQ(Timecode::text(row.frames, row.fps), QString::fromLatin1(row.text))
            << row.frames << " @ " << row.fps;
}

} // namespace
