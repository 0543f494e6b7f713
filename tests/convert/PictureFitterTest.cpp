#include "convert/PictureFitter.h"
#include "convert/KeyedScaler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Pixel = std::array<uint8_t, 4>;

std::vector<uint8_t> solid(int w, int h, Pixel colour)
{
    std::vector<uint8_t> bytes(size_t(w) * h * 4);
    for (size_t i = 0; i < bytes.size(); i += 4)
        std::copy(colour.begin(), colour.end(), bytes.begin() + i);
    return bytes;
}

Pixel at(const std::vector<uint8_t> &bytes, int w, int x, int y)
{
    const size_t i = (size_t(y) * w + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

// The scaler may round a channel by one.
bool near(Pixel a, Pixel b)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > 1)
            return false;
    return true;
}

constexpr Pixel red {255, 0, 0, 255};
constexpr Pixel halfKeyedBlue {0, 0, 255, 128};
constexpr Pixel green {0, 255, 0, 255};

TEST(PictureFitter, FitsKeepingAspectWithBarsOfTheRightKind)
{
    // A 4:3 picture into 16:9: pillar bars left and right.
    const std::vector<uint8_t> src = solid(40, 30, halfKeyedBlue);
    for (bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "keyed" : "plain");
        PictureFitter fitter(40, 30, 160, 90, keyed, false, keyed);
        EXPECT_FALSE(fitter.passesThrough());
        std::vector<uint8_t> dst(160 * 90 * 4, 77);
        fitter.fit(src.data(), 40 * 4, dst.data(), 160 * 4);
        const Pixel bar = keyed ? Pixel {0, 0, 0, 0} : Pixel {0, 0, 0, 255};
        EXPECT_EQ(at(dst, 160, 0, 0), bar);
        EXPECT_EQ(at(dst, 160, 159, 89), bar);
        EXPECT_EQ(at(dst, 160, 19, 45), bar); // picture is 120 wide, from x = 20
        EXPECT_EQ(at(dst, 160, 140, 45), bar);
        EXPECT_TRUE(near(at(dst, 160, 80, 45), halfKeyedBlue));
        EXPECT_TRUE(near(at(dst, 160, 21, 1), halfKeyedBlue));
        EXPECT_TRUE(near(at(dst, 160, 138, 88), halfKeyedBlue));
    }
}

TEST(PictureFitter, ResamplingAKeyedEdgeKeepsItsColour)
{
    // White on the left, fully transparent black on the right: the soft edge after scaling must stay
    // white where it is partly keyed, not turn grey from the transparent pixels' colour.
    std::vector<uint8_t> src(16 * 9 * 4, 0);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 8; ++x)
            std::fill_n(src.begin() + (y * 16 + x) * 4, 4, 255);
    PictureFitter fitter(16, 9, 64, 36, true, false, true);
    ASSERT_TRUE(fitter.scales());
    std::vector<uint8_t> dst(64 * 36 * 4);
    fitter.fit(src.data(), 16 * 4, dst.data(), 64 * 4);
    int soft = 0;
    for (int x = 0; x < 64; ++x) {
        const Pixel p = at(dst, 64, x, 18);
        if (p[3] > 0 && p[3] < 255) {
            ++soft;
            EXPECT_EQ(p[0], 255) << "x " << x << " alpha " << int(p[3]);
        }
        if (p[3] == 0) {
            EXPECT_EQ(p[0], 0) << "x " << x;
        }
    }
    EXPECT_GT(soft, 0);
}

TEST(PictureFitter, AThinlyKeyedFillKeepsItsColourInEveryWayOfFitting)
{
    // One colour under a key from 1 to 255, grown, shrunk, and fitted field by field and woven.
    constexpr Pixel fill {230, 140, 40, 0};
    auto ramp = [&](int w, int h) {
        std::vector<uint8_t> bytes(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *p = bytes.data() + (size_t(y) * w + x) * 4;
                std::copy_n(fill.begin(), 3, p);
                p[3] = uint8_t(1 + 254 * (x + y * w) / (w * h - 1));
            }
        return bytes;
    };
    struct Case
    {
        int srcW, srcH, dstW, dstH;
        bool fieldwise, weave;
    };
    for (const Case &c : {Case {64, 36, 1920, 1080, false, false},
                          Case {333, 187, 128, 72, false, false},
                          Case {64, 36, 640, 360, true, false},
                          Case {64, 36, 640, 360, true, true}}) {
        SCOPED_TRACE(std::to_string(c.srcW) + " → " + std::to_string(c.dstW) + (c.weave ? " woven" : ""));
        const std::vector<uint8_t> src = ramp(c.srcW, c.srcH);
        PictureFitter fitter(c.srcW, c.srcH, c.dstW, c.dstH, true, c.fieldwise, true);
        std::vector<uint8_t> dst(size_t(c.dstW) * c.dstH * 4);
        if (c.weave)
            fitter.weave(src.data(), src.data(), c.srcW * 4, false, dst.data(), c.dstW * 4);
        else
            fitter.fit(src.data(), c.srcW * 4, dst.data(), c.dstW * 4);
        int thin = 0, worst = 0;
        for (size_t i = 0; i < dst.size(); i += 4) {
            if (dst[i + 3] == 0)
                continue;
            thin += dst[i + 3] < 30;
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int(dst[i + k]) - int(fill[size_t(k)])));
        }
        EXPECT_GT(thin, 0);
        EXPECT_LE(worst, 1);
    }
}

TEST(KeyedScaler, EveryBuildGivesTheSameBytes)
{
    // Random pictures (random keys, colours under a key of 0 included) grown and shrunk, odd sizes.
    std::srand(7);
    for (auto [sw, sh, dw, dh] : {std::array {37, 21, 301, 167}, std::array {301, 167, 37, 21}}) {
        std::vector<uint8_t> src(size_t(sw) * sh * 4);
        for (uint8_t &b : src)
            b = uint8_t(std::rand() % 7 == 0 ? 0 : std::rand());
        std::vector<uint8_t> portable(size_t(dw) * dh * 4);
        KeyedScaler(sw, sh, dw, dh, KeyedRows::Kernel::portable)
            .scale(src.data(), sw * 4, portable.data(), dw * 4);
        for (KeyedRows::Kernel kernel : {KeyedRows::Kernel::fastest, KeyedRows::Kernel::sse2}) {
            std::vector<uint8_t> built(portable.size());
            KeyedScaler(sw, sh, dw, dh, kernel).scale(src.data(), sw * 4, built.data(), dw * 4);
            EXPECT_EQ(built, portable)
                << sw << "×" << sh << " → " << dw << "×" << dh << " kernel " << int(kernel);
        }
    }
}

TEST(KeyedScaler, WeightsSumToOneAndStayInsideTheSource)
{
    for (auto [from, to] :
         {std::array {64, 1080}, std::array {1920, 37}, std::array {2, 1080}, std::array {1, 5}}) {
        const KeyedScaler::Filter f = KeyedScaler::filter(from, to);
        ASSERT_LE(f.taps, from);
        for (int i = 0; i < to; ++i) {
            ASSERT_GE(f.starts[size_t(i)], 0);
            ASSERT_LE(f.starts[size_t(i)] + f.taps, from);
            float total = 0;
            for (int t = 0; t < f.taps; ++t)
                total += f.weights[size_t(i) * f.taps + t];
            EXPECT_NEAR(total, 1.0f, 1e-5f) << from << " → " << to << " at " << i;
        }
    }
}

TEST(PictureFitter, SameSizeProgressivePassesThrough)
{
    PictureFitter fitter(64, 36, 64, 36, true, false, true);
    EXPECT_TRUE(fitter.passesThrough());
    const std::vector<uint8_t> src = solid(64, 36, green);
    std::vector<uint8_t> dst(64 * 36 * 4);
    fitter.fit(src.data(), 64 * 4, dst.data(), 64 * 4);
    EXPECT_EQ(dst, src);
}

TEST(PictureFitter, FitsByTheShapeTheSourceIsShownAt)
{
    // Pixels shown wider (or narrower) than high: the picture is fitted as it is shown, in a whole
    // picture and field by field, and a source of the output's size with such pixels is resampled.
    struct Case
    {
        const char *name;
        int srcW, srcH;
        double pixelAspect;
        bool fieldwise;
        int fitX, fitW; // where the picture stands in a 64 × 36 output, all its lines
    };
    const Case cases[] {
        {"stored 48 × 36, shown 16:9", 48, 36, 4.0 / 3.0, false, 0, 64},
        {"DV PAL 4:3 in small", 45, 36, 16.0 / 15.0, false, 8, 48},
        {"DV PAL 16:9 in small, fields", 45, 36, 64.0 / 45.0, true, 0, 64},
        {"the output's size, pixels 3:4", 64, 36, 3.0 / 4.0, false, 8, 48},
        {"square", 48, 36, 1.0, false, 8, 48},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PictureFitter fitter(c.srcW, c.srcH, 64, 36, false, c.fieldwise, false, false, c.pixelAspect);
        EXPECT_FALSE(fitter.passesThrough());
        const std::vector<uint8_t> src = solid(c.srcW, c.srcH, red);
        std::vector<uint8_t> dst(64 * 36 * 4, 77);
        fitter.fit(src.data(), c.srcW * 4, dst.data(), 64 * 4);
        for (int y : {0, 17, 35}) {
            for (int x = 0; x < 64; ++x) {
                const bool inside = x >= c.fitX && x < c.fitX + c.fitW;
                ASSERT_TRUE(near(at(dst, 64, x, y), inside ? red : Pixel {0, 0, 0, 255}))
                    << "x " << x << " y " << y;
            }
        }
    }
    // A source kept at its own size keeps its pixels whatever their shape.
    EXPECT_TRUE(PictureFitter(64, 36, 64, 36, false, false, false, true, 4.0 / 3.0).passesThrough());
}

TEST(PictureFitter, PixelsMadeSquareAcrossKeepEveryLineItsOwn)
{
    // A woven picture (red top field, green bottom field) widened to its shown width at its own number
    // of lines, as the player shows it: no line takes anything of the other field.
    std::vector<uint8_t> src(45 * 36 * 4);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 45; ++x)
            std::copy(y % 2 ? green.begin() : red.begin(),
                      y % 2 ? green.end() : red.end(),
                      src.begin() + (y * 45 + x) * 4);
    PictureFitter fitter(45, 36, 64, 36, false, false, false, false, 64.0 / 45.0);
    std::vector<uint8_t> dst(64 * 36 * 4);
    fitter.fit(src.data(), 45 * 4, dst.data(), 64 * 4);
    for (int y = 0; y < 36; ++y)
        for (int x : {0, 31, 63})
            EXPECT_EQ(at(dst, 64, x, y), y % 2 ? green : red) << "x " << x << " line " << y;
}

TEST(PictureFitter, WeavesTheFirstFieldOntoTheFieldOrdersLines)
{
    // Scaled up, and at the output's own size (where lines are copied, not scaled).
    for (int srcW : {32, 64}) {
        const int srcH = srcW * 9 / 16;
        const std::vector<uint8_t> first = solid(srcW, srcH, red);
        const std::vector<uint8_t> second = solid(srcW, srcH, green);
        for (bool bottomFirst : {false, true}) {
            SCOPED_TRACE(std::to_string(srcW) + (bottomFirst ? " BFF" : " TFF"));
            PictureFitter fitter(srcW, srcH, 64, 36, true, true, true);
            std::vector<uint8_t> dst(64 * 36 * 4 + 64 * 4, 99); // one line of guard after the picture
            fitter.weave(first.data(), second.data(), srcW * 4, bottomFirst, dst.data(), 64 * 4);
            const Pixel top = bottomFirst ? green : red;
            const Pixel bottom = bottomFirst ? red : green;
            for (int y = 0; y < 36; ++y) {
                EXPECT_EQ(at(dst, 64, 5, y), y % 2 == 0 ? top : bottom) << "line " << y;
                EXPECT_EQ(at(dst, 64, 60, y), y % 2 == 0 ? top : bottom) << "line " << y;
            }
            EXPECT_EQ(at(dst, 64, 0, 36), (Pixel {99, 99, 99, 99})) << "wrote past the picture";
        }
    }
}

TEST(PictureFitter, FieldwiseScalingNeverBlendsTheTwoFields)
{
    // A woven source (red top field, green bottom field) scaled up keeps its lines apart.
    std::vector<uint8_t> src(32 * 18 * 4);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 32; ++x)
            std::copy(y % 2 ? green.begin() : red.begin(),
                      y % 2 ? green.end() : red.end(),
                      src.begin() + (y * 32 + x) * 4);
    PictureFitter fitter(32, 18, 64, 36, false, true, false);
    std::vector<uint8_t> dst(64 * 36 * 4);
    fitter.fit(src.data(), 32 * 4, dst.data(), 64 * 4);
    for (int y = 0; y < 36; ++y)
        EXPECT_EQ(at(dst, 64, 30, y), y % 2 ? green : red) << "line " << y;
}

} // namespace
