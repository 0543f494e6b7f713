/*
 * Decides whether a clip's sample aspect ratio is honoured and how wide it shows a picture. of()
 * falls back to square wherever the shape is refused.
 */
#include "PixelShape.h"

#include "media/SourceLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace {
constexpr int widest = 4; // pixels 4:1 at most, either way
} // namespace

PixelShape PixelShape::of(int num, int den, int width, int height)
{
    if (num <= 0 || den <= 0 || width <= 0 || height <= 0)
        return {};
    if (int64_t(num) > int64_t(widest) * den || int64_t(den) > int64_t(widest) * num)
        return {};
    const int divisor = std::gcd(num, den);
    const PixelShape shape(num / divisor, den / divisor);
    const int shown = shape.shownWidth(width);
    // When rounding gives back the stored width, as 1001:1000 does at width 100, the shape is
    // treated as square.
    if (shown == width || shown > SourceLimits::maxSide || int64_t(shown) * height > SourceLimits::maxPixels)
        return {};
    return shape;
}

int PixelShape::shownWidth(int width) const
{
    return std::max(1, int(std::lround(double(width) * m_num / m_den)));
}
