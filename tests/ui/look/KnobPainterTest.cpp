#include "ui/look/KnobPainter.h"

#include "Drawn.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt::ui
{
namespace
{
// The ring segment as the framework's own pie segment draws it: a piece every 0.05 rad, whatever
// the size.
juce::Path referenceRing (float cx, float cy, float radius, float from, float to, float width)
{
    const float outer = radius + width / 2.0f, inner = std::max (radius - width / 2.0f, 0.0f);
    juce::Path p;
    p.addPieSegment (cx - outer, cy - outer, 2.0f * outer, 2.0f * outer, from, to, inner / outer);
    return p;
}

juce::Image filled (const juce::Path& path, float scale, int size)
{
    return drawn (size, size, [&] (juce::Graphics& g) {
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setColour (juce::Colours::white);
        g.fillPath (path);
    });
}
} // namespace

// The corners of each arc lie on its circle, the arc starts where it was asked to, and no straight
// piece strays inside the circle by more than 1/48 of a device pixel at the scale it is drawn at
// (or, on rings big enough to need finer pieces than the framework's, by more than its arcs do).
TEST (KnobPainter, RingSegmentsStayOnTheirCirclesAtEveryScale)
{
    const struct
    {
        float radius, width, from, to, pixelsPerUnit;
    } cases[] = {
        { knob::cellRadius, knob::cellRingWidth, knob::sweepStart, -knob::sweepStart, 1.0f }, // a cell's track
        { knob::cellRadius, knob::cellRingWidth, knob::sweepStart, -knob::sweepStart, 2.0f },
        { knob::cellRadius, knob::cellRingWidth, -0.3f, 1.9f, 0.5f },                       // zoomed out
        { 40.0f, 3.0f, knob::sweepStart, 0.2f, 3.0f },                                       // a big knob on a 3x screen
        { knob::modulationRing, 2.0f, 1.0f, 1.01f, 1.0f },                                   // the shortest value arc
        { 5.0f, 12.0f, 0.0f, 2.0f, 1.0f },                                                   // wider than the ring: a pie
    };
    for (const auto& c : cases)
    {
        juce::Path path;
        knob::ringSegment (path, 50.0f, 40.0f, c.radius, c.to, c.from, c.width, c.pixelsPerUnit); // either order
        const float outer = c.radius + c.width / 2.0f, inner = std::max (c.radius - c.width / 2.0f, 0.0f);
        std::vector<juce::Point<float>> corners;
        for (juce::Path::Iterator it (path); it.next();)
            if (it.elementType != juce::Path::Iterator::closePath)
                corners.emplace_back (it.x1, it.y1);
        ASSERT_GE (corners.size(), 4u);
        const juce::Point<float> centre (50.0f, 40.0f);
        EXPECT_NEAR (corners.front().getDistanceFrom (knob::onCircle (50.0f, 40.0f, c.from, outer)), 0.0f, 1e-4f) << c.radius;
        float worstStray = 0.0f;
        for (size_t i = 0; i + 1 < corners.size(); ++i)
        {
            const float r0 = corners[i].getDistanceFrom (centre), r1 = corners[i + 1].getDistanceFrom (centre);
            const bool onOuter = std::abs (r0 - outer) < 1e-3f, onInner = inner > 0.0f && std::abs (r0 - inner) < 1e-3f;
            EXPECT_TRUE (onOuter || onInner || r0 < 1e-3f) << "corner off both circles, radius " << c.radius;
            if (std::abs (r0 - r1) < 1e-3f && r0 > 1e-3f) // a piece along a circle
                worstStray = std::max (worstStray, r0 - ((corners[i] + corners[i + 1]) * 0.5f).getDistanceFrom (centre));
        }
        // Big rings keep the framework's own 0.05 rad pieces (never more pieces than it drew).
        const float frameworkStray = outer * c.pixelsPerUnit * (1.0f - std::cos (0.025f));
        EXPECT_LE (worstStray * c.pixelsPerUnit, std::max (1.0f / 48.0f, frameworkStray) + 1e-4f)
            << "radius " << c.radius << " at " << c.pixelsPerUnit << "x";
    }
}

// Against the framework's finer arc the drawn ring differs only in the faint edge pixels: no
// pixel by more than a tenth of full scale, and the ring's total coverage by under half a percent.
TEST (KnobPainter, RingsCoverWhatTheFinerArcCovers)
{
    for (const float scale : { 1.0f, 2.0f })
        for (const auto& [from, to] : { std::pair { knob::sweepStart, -knob::sweepStart }, std::pair { -1.0f, 0.4f } })
        {
            juce::Path ours;
            knob::ringSegment (ours, 24.0f, 24.0f, knob::cellRadius, from, to, knob::cellRingWidth, scale);
            const auto a = filled (ours, scale, 100), b = filled (referenceRing (24.0f, 24.0f, knob::cellRadius, from, to, knob::cellRingWidth), scale, 100);
            int worst = 0;
            double sumA = 0.0, sumB = 0.0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x)
                {
                    const int pa = a.getPixelAt (x, y).getAlpha(), pb = b.getPixelAt (x, y).getAlpha();
                    worst = std::max (worst, std::abs (pa - pb));
                    sumA += pa;
                    sumB += pb;
                }
            EXPECT_LE (worst, 25) << scale << "x";
            EXPECT_GT (sumB, 1000.0);
            EXPECT_NEAR (sumA / sumB, 1.0, 0.005) << scale << "x";
        }
}

// A whole turn is a ring with a hole, not a disc.
TEST (KnobPainter, AWholeTurnLeavesTheCentreEmpty)
{
    juce::Path path;
    knob::ringSegment (path, 30.0f, 30.0f, 20.0f, 0.0f, juce::MathConstants<float>::twoPi, 4.0f, 1.0f);
    const auto image = filled (path, 1.0f, 60);
    EXPECT_EQ (image.getPixelAt (30, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (30, 10).getAlpha(), 255); // on the ring, top
    EXPECT_EQ (image.getPixelAt (50, 30).getAlpha(), 255); // right
    EXPECT_EQ (image.getPixelAt (30, 55).getAlpha(), 0);   // outside
}
} // namespace kt::ui
