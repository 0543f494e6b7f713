// Reordering works in place, vector steps first and the last pixels one by one: every pixel count
// must come out as the plain per-pixel rule, and bytes past the packed picture stay as they were.

#include "media/PixelOrder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PixelOrder, ReorderingGivesEachPixelsBytesInOrderForEveryPixelCount)
{
    uint32_t seed = 3;
    for (int width : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 17, 1283})
        for (PixelOrder order : {PixelOrder::rgba, PixelOrder::bgra, PixelOrder::bgr}) {
            const int height = width > 100 ? 3 : 1;
            std::vector<uint8_t> picture(size_t(width) * height * 4);
            for (uint8_t &byte : picture) {
                seed = seed * 1664525u + 1013904223u;
                byte = uint8_t(seed >> 24);
            }
            std::vector<uint8_t> expected = picture;
            const int bytes = bytesPerPixel(order);
            for (size_t i = 0; i < size_t(width) * height; ++i) {
                const uint8_t r = picture[4 * i], g = picture[4 * i + 1], b = picture[4 * i + 2],
                              a = picture[4 * i + 3];
                const uint8_t pixel[4]
                    = {order == PixelOrder::rgba ? r : b, g, order == PixelOrder::rgba ? b : r, a};
                std::copy(pixel, pixel + bytes, expected.begin() + bytes * i);
            }
            reorderPixels(picture.data(), width, height, order);
            EXPECT_EQ(picture, expected) << "width " << width << " order " << int(order);
        }
}

} // namespace
