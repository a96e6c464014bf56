#include "ui/look/Icons.h"
#include "ui/look/Palette.h"

#include "Drawn.h"

#include <gtest/gtest.h>

namespace kt::ui
{
namespace
{
float alphaAlongRow (const juce::Image& image, int y, int x0, int x1)
{
    float sum = 0.0f;
    for (int x = x0; x < x1; ++x)
        sum += image.getPixelAt (x, y).getFloatAlpha();
    return sum;
}
} // namespace

TEST (Icons, EveryNamedIconDrawsAndUnknownNamesDrawNothing)
{
    const char* names[] = { "open", "save", "folder", "undo", "redo", "history", "left", "right", "down", "spark",
                            "search", "stop", "view", "settings", "osc", "noise", "wavetable", "sample", "filter",
                            "drive", "vca", "ring", "comb", "string", "pipe", "resonator", "phaser", "flanger", "env",
                            "lfo", "ramp", "expression", "seq", "shapes", "arp", "compressor", "multiband", "output",
                            "reverb", "eq", "peq", "scope", "stereo", "link", "chorus", "delay" };
    for (const auto* name : names)
    {
        const auto path = iconPath (name);
        EXPECT_FALSE (path.isEmpty()) << name;
        // Everything stays inside the 24-unit design box.
        EXPECT_TRUE (juce::Rectangle<float> (-0.01f, -0.01f, 24.02f, 24.02f).contains (path.getBounds())) << name;
    }
    for (const auto* name : { "oscillator", "", "Stop", "delays" })
    {
        EXPECT_TRUE (iconPath (name).isEmpty()) << name;
        EXPECT_TRUE (blank (drawn (30, 30, [&] (auto& g) { drawIcon (g, name, juce::Colours::white, {}, { 24, 24 }, 2); })));
    }
}

TEST (Icons, StrokeNeverThinnerThanThreeQuartersOfTheFactor)
{
    // "stop" is the square 7..17: at a 12-unit box its left edge is at x 10 + 3.5; the row through the
    // middle crosses that edge once in columns 5..15, so its ink is the line thickness.
    const struct
    {
        float box;
        float stroke;
        float thickness;
    } cases[] = { { 12.0f, 4.0f, 3.0f }, { 12.0f, 2.0f, 1.5f }, { 24.0f, 2.0f, 2.0f }, { 48.0f, 2.0f, 4.0f } };
    for (const auto& c : cases)
    {
        const float s = c.box / 24.0f;
        const auto image = drawn (80, 80, [&] (auto& g) { drawIcon (g, "stop", juce::Colours::white, { 10, 10 }, { c.box, c.box }, c.stroke); });
        const int row = juce::roundToInt (10.0f + 12.0f * s);
        EXPECT_NEAR (alphaAlongRow (image, row, 0, row), c.thickness, 0.3f) << c.box << " " << c.stroke;
    }
}

TEST (Icons, ChorusIsTwoTouchingCirclesAndHistoryHasHands)
{
    const auto chorus = iconPath ("chorus").getBounds();
    EXPECT_NEAR (chorus.getX(), 4.0f, 0.05f);
    EXPECT_NEAR (chorus.getRight(), 20.0f, 0.05f);
    EXPECT_NEAR (chorus.getHeight(), 8.0f, 0.05f);
    EXPECT_TRUE (iconPath ("history").contains (12.0f, 10.0f, 0.5f) || iconPath ("history").getBounds().contains (12.0f, 10.0f));
    const auto image = drawn (24, 24, [] (auto& g) { drawIcon (g, "history", juce::Colours::white, {}, { 24, 24 }, 1); });
    EXPECT_GT (image.getPixelAt (12, 10).getAlpha(), 100); // the hand at 12, 8..12
    EXPECT_EQ (image.getPixelAt (9, 10).getAlpha(), 0);
}

TEST (Icons, WideBoxDrawsAtItsHeightCentred)
{
    // 48 x 24: the icon is 24 across, centred, so the square starts at 12 + 7.
    const auto image = drawn (48, 24, [] (auto& g) { drawIcon (g, "stop", juce::Colours::white, {}, { 48, 24 }, 1); });
    EXPECT_GT (image.getPixelAt (19, 12).getAlpha(), 100);
    EXPECT_GT (image.getPixelAt (28, 12).getAlpha(), 100);
    EXPECT_EQ (image.getPixelAt (7, 12).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (24, 12).getAlpha(), 0);
}

// A repaint fills the outline kept from the last one: it must be the very pixels a fresh stroke
// gives, and anything that changes the stroke (place, box, weight, screen scale, icon) must not
// reuse an outline made for other arguments. The cases run in order, each after the one before.
TEST (Icons, KeptOutlinesDrawWhatAFreshStrokeDraws)
{
    const auto fresh = [] (juce::Graphics& g, const juce::String& name, juce::Point<float> at, float box, float stroke) {
        auto path = iconPath (name);
        const float s = box / 24.0f;
        path.applyTransform (juce::AffineTransform::scale (s).translated (at.x, at.y));
        g.setColour (juce::Colours::white);
        g.strokePath (path, juce::PathStrokeType (juce::jmax (0.75f, s) * stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    const struct
    {
        const char* name;
        float x, y, box, stroke, scale;
    } cases[] = {
        { "settings", 3.0f, 4.0f, 16.0f, 1.5f, 1.0f },
        { "settings", 3.0f, 4.0f, 16.0f, 1.5f, 1.0f }, // the kept one
        { "settings", 3.5f, 4.0f, 16.0f, 1.5f, 1.0f }, // moved half a pixel
        { "settings", 3.0f, 4.0f, 20.0f, 1.5f, 1.0f }, // a bigger box
        { "settings", 3.0f, 4.0f, 16.0f, 2.0f, 1.0f }, // a heavier line
        { "settings", 3.0f, 4.0f, 16.0f, 1.5f, 2.0f }, // a 2x screen: curves flattened finer
        { "osc", 3.0f, 4.0f, 16.0f, 1.5f, 1.0f },      // another icon in the same place
    };
    for (const auto& c : cases)
    {
        const auto ours = drawn (60, 60, [&] (juce::Graphics& g) {
            g.addTransform (juce::AffineTransform::scale (c.scale));
            drawIcon (g, c.name, juce::Colours::white, { c.x, c.y }, { c.box, c.box }, c.stroke);
        });
        const auto theirs = drawn (60, 60, [&] (juce::Graphics& g) {
            g.addTransform (juce::AffineTransform::scale (c.scale));
            fresh (g, c.name, { c.x, c.y }, c.box, c.stroke);
        });
        EXPECT_EQ (differingPixels (ours, theirs), 0) << c.name << " at " << c.x << ", box " << c.box << ", stroke " << c.stroke << ", " << c.scale << "x";
        EXPECT_FALSE (blank (ours)) << c.name;
    }
}

TEST (BrandMark, RingsGetCentreDotsFromThirtyUnits)
{
    // Drawn four times larger so that one probe pixel sits at the ring's centre.
    const auto centreOfStartRing = [] (float size) {
        const auto image = drawn (200, 200, [&] (auto& g) {
            g.fillAll (juce::Colours::black);
            g.addTransform (juce::AffineTransform::scale (4.0f));
            drawBrandMark (g, juce::Colours::black, { 0, 0, size, size });
        });
        const float u = size / 48.0f;
        return image.getPixelAt ((int) (34.0f * u * 4.0f), (int) (12.0f * u * 4.0f));
    };
    EXPECT_EQ (centreOfStartRing (29.0f).getARGB(), 0xff000000u);
    EXPECT_EQ (centreOfStartRing (30.0f).getARGB(), palette::yellow.getARGB());
    EXPECT_EQ (centreOfStartRing (48.0f).getARGB(), palette::yellow.getARGB());
}

TEST (BrandMark, HeavierStrokeBelowThirtyUnits)
{
    // The curve's middle crosses x 24 at y 24; count the ink across it relative to the unit size.
    const auto inkPerUnit = [] (float size) {
        const auto image = drawn (400, 400, [&] (auto& g) {
            g.addTransform (juce::AffineTransform::scale (8.0f));
            drawBrandMark (g, juce::Colours::black, { 0, 0, size, size });
        });
        const float u = size / 48.0f;
        float ink = 0.0f;
        const int x = (int) (24.0f * u * 8.0f);
        for (int y = (int) (18.0f * u * 8.0f); y < (int) (30.0f * u * 8.0f); ++y)
            ink += image.getPixelAt (x, y).getFloatAlpha();
        return ink / (u * 8.0f);
    };
    EXPECT_GT (inkPerUnit (29.0f), inkPerUnit (30.0f) + 0.5f);
}
} // namespace kt::ui
