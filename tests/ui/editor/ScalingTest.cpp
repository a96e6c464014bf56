/*
 * Pins the arithmetic that sizes the editor window and places the content in it, with plain
 * numbers and no window. firstWindowScale picks the opening scale from the stored one and the
 * display areas, and fitsUserArea is the check of a single scale against a single area.
 * placeContent turns a window size and a zoom into a logical size, a scale and offsets, within the
 * limit that contentZoomLimit gives.
 */
#include "ui/editor/EditorScaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kt::ui::scaling
{
TEST (FirstWindowScale, FitsTheDisplaysOrShrinksToTheLargestListedScaleThatDoes)
{
    using Areas = std::vector<juce::Rectangle<int>>;
    // The design size is 1440 x 900. On the laptop, 0.9 needs 810 + 33 = 843 of 740 pixels, so the
    // scale drops to 0.75 with 675 + 33 = 708. The stored scale is first held between 0.6 and 2.0,
    // and 0.6 is also the answer when nothing fits. One display with enough room is sufficient.
    const struct
    {
        const char* name;
        float stored;
        Areas areas;
        float scale;
        int windowW, windowH;
    } cases[] = {
        { "laptop screen", 0.9f, { { 0, 0, 1366, 740 } }, 0.75f, 1080, 675 },
        { "large display", 0.9f, { { 0, 0, 2560, 1400 } }, 0.9f, 1296, 810 },
        { "stored above the limit", 3.0f, { { 0, 0, 3840, 2100 } }, 2.0f, 2880, 1800 },
        { "stored below the limit", 0.1f, { { 0, 0, 3840, 2100 } }, 0.6f, 864, 540 },
        { "fits nowhere", 0.9f, { { 0, 0, 800, 500 } }, 0.6f, 864, 540 },
        { "second display fits", 1.25f, { { 0, 0, 1366, 740 }, { 1366, 0, 1920, 1200 } }, 1.25f, 1800, 1125 },
        { "no display", 1.5f, {}, 1.5f, 2160, 1350 },
        { "area without a size fits", 1.5f, { { 0, 0, 0, 0 } }, 1.5f, 2160, 1350 },
        { "largest listed scale that fits", 1.0f, { { 0, 0, 1400, 940 } }, 0.9f, 1296, 810 },
    };
    for (const auto& c : cases)
    {
        const float s = firstWindowScale (c.stored, c.areas);
        EXPECT_FLOAT_EQ (s, c.scale) << c.name;
        EXPECT_EQ (juce::roundToInt (1440.0f * s), c.windowW) << c.name;
        EXPECT_EQ (juce::roundToInt (900.0f * s), c.windowH) << c.name;
    }
}

TEST (FitsUserArea, AllowsForTheWindowFrame)
{
    EXPECT_TRUE (fitsUserArea (0.75f, 1440, 900, 1366, 740));  // 1087 < 1366, 708 < 740
    EXPECT_FALSE (fitsUserArea (0.9f, 1440, 900, 1366, 740));  // 843 is not below 740
    EXPECT_FALSE (fitsUserArea (1.0f, 1440, 900, 1447, 2000)); // 1447 is not below 1447
    EXPECT_TRUE (fitsUserArea (1.0f, 1440, 900, 1448, 934));
    // An area without a positive width counts as unknown and accepts any scale, even though a
    // height of 100 could never hold this window.
    EXPECT_TRUE (fitsUserArea (2.0f, 1440, 900, -5, 100));
}

TEST (ContentPlacement, LogicalSizeScaleAndCentring)
{
    // In the zoomed wide row, the width is cut to 2.6 x 900 = 2340, and dividing by 1.1 gives 2127
    // x 818. The offset is half of the unused width, (2880 - 2340) / 2 = 270. In the tall row, the
    // content is 800 pixels square, which leaves (2000 - 800) / 2 = 600 above it.
    const struct
    {
        const char* name;
        bool fixed;
        float zoom, w, h;
        int logicalW, logicalH;
        float scale, offsetX, offsetY;
    } cases[] = {
        { "design size", false, 1.0f, 1440, 900, 1440, 900, 1.0f, 0, 0 },
        { "wide window is cut to 2.6 times its height", false, 1.0f, 2880, 900, 2340, 900, 1.0f, 270, 0 },
        { "wide window zoomed in", false, 1.1f, 2880, 900, 2127, 818, 1.1f, 270, 0 },
        { "zoom out on 16:10 gives room", false, 0.8f, 1440, 900, 1800, 1125, 0.8f, 0, 0 },
        { "16:10 cannot zoom in", false, 1.1f, 1440, 900, 1440, 900, 1.0f, 0, 0 },
        { "fixed shape zoomed out", true, 0.8f, 1440, 900, 1800, 1125, 0.8f, 0, 0 },
        { "fixed shape ignores zoom in", true, 1.1f, 1440, 900, 1440, 900, 1.0f, 0, 0 },
        { "fixed shape letterboxed", true, 1.0f, 2000, 900, 1440, 900, 1.0f, 280, 0 },
        { "tall window: never higher than wide", false, 1.0f, 800, 2000, 1440, 1440, 800.0f / 1440.0f, 0, 600 },
        { "small window keeps the minimum height", false, 1.0f, 576, 360, 1440, 900, 0.4f, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto p = placeContent (c.fixed, c.zoom, c.w, c.h);
        EXPECT_EQ (juce::roundToInt (p.logicalWidth), c.logicalW) << c.name;
        EXPECT_EQ (juce::roundToInt (p.logicalHeight), c.logicalH) << c.name;
        EXPECT_NEAR (p.scale, c.scale, 1.0e-5f) << c.name;
        EXPECT_NEAR (p.offsetX, c.offsetX, 0.01f) << c.name;
        EXPECT_NEAR (p.offsetY, c.offsetY, 0.01f) << c.name;
    }
}

TEST (ContentPlacement, ZoomLimitAndStoredZoom)
{
    EXPECT_FLOAT_EQ (contentZoomLimit (false, 1440, 900), 1.0f);
    // About 1.286, so the zoom of 1.1 in the wide row of the table above is applied in full.
    EXPECT_NEAR (contentZoomLimit (false, 2880, 900), 900.0f / 700.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (contentZoomLimit (true, 2880, 900), 1.0f);
    EXPECT_FLOAT_EQ (contentZoomLimit (false, 800, 2000), 1.0f);

    // Values that are not finite fall back to 1.0, even infinity, which is not taken as "very
    // large" and cut to 1.1. Finite values are held between 0.7 and 1.1, and 0.85 passes without
    // being rounded to a tenth.
    EXPECT_FLOAT_EQ (sanitiseZoom (std::numeric_limits<double>::quiet_NaN()), 1.0f);
    EXPECT_FLOAT_EQ (sanitiseZoom (std::numeric_limits<double>::infinity()), 1.0f);
    EXPECT_FLOAT_EQ (sanitiseZoom (5.0), 1.1f);
    EXPECT_FLOAT_EQ (sanitiseZoom (0.1), 0.7f);
    EXPECT_FLOAT_EQ (sanitiseZoom (0.85), 0.85f);
}
} // namespace kt::ui::scaling
