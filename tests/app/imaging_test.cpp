// The embossed image of a disabled button, pixel by pixel, and the
// centring arithmetic.
#include "app/imaging.h"

#include <gtest/gtest.h>

namespace app = kinfold::app;

TEST(MakeDisabledBitmap, EmbossesAShapePixelByPixel)
{
    // B = background (the top-left colour), X and Y = two foreground colours.
    constexpr uint32_t B = 0xFFC0C0C0, X = 0xFF000000, Y = 0xFFFF0000;
    const app::PixelImage image{5,
                                4,
                                {
                                    B, B, B, B, B, B, X, Y, B, B, B, X, B, B, X, B, B, B, B, Y,
                                }};
    constexpr uint32_t F = 0xFF111111, L = 0xFF222222, S = 0xFF333333;
    auto out = app::makeDisabledBitmap(image, {F, L, S});
    ASSERT_TRUE(out);
    // Shadow: background with foreground below-right.  Light: foreground
    // with background below-right, and foreground on the last row/column.
    const std::vector<uint32_t> expect = {
        S, S, F, F, F, S, L, L, S, F, F, L, F, S, L, F, F, F, F, L,
    };
    ASSERT_EQ(out->width, 5);
    ASSERT_EQ(out->height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(out->at(x, y), expect[static_cast<size_t>(y) * 5 + x]) << "x=" << x << " y=" << y;
}

TEST(MakeDisabledBitmap, RefusesImagesWithoutPixels)
{
    EXPECT_FALSE(app::makeDisabledBitmap({0, 0, {}}, {1, 2, 3}));
    EXPECT_FALSE(app::makeDisabledBitmap({2, 2, {1, 2, 3}}, {1, 2, 3}));
    // A single pixel is background: all face colour.
    auto one = app::makeDisabledBitmap({1, 1, {7}}, {1, 2, 3});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->pixels, std::vector<uint32_t>{1});
}

TEST(CentreWindow, CentresAndNeverGoesNegative)
{
    struct Case {
        const char* what;
        app::ScreenMetrics screen;
        int w, h;
        app::Point expect;
    };
    const Case cases[] = {
        {"200 wide on 640", {640, 480 - 20, 4, 20, 20}, 200, 100, {220, (460 + 8 + 20 + 20 - 100) / 2}},
        {"odd remainder truncates", {641, 461, 3, 18, 18}, 200, 100, {220, (461 + 6 + 18 + 18 - 100) / 2}},
        {"wider and taller than the screen", {640, 460, 4, 20, 20}, 900, 800, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app::centreWindowPosition(c.screen, c.w, c.h), c.expect);
    }
}
