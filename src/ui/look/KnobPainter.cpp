#include "ui/look/KnobPainter.h"

#include <algorithm>
#include <cmath>

namespace kt::ui::knob
{
juce::Point<float> onCircle (float cx, float cy, float angle, float radius)
{
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

namespace
{
// How far a straight piece of an arc may stray inside the true circle, in device pixels. The
// framework's arcs take a piece every 0.05 rad whatever the radius: on a knob-sized ring that is
// two to three times the pieces the eye can tell apart, and every piece is an edge the renderer
// sorts on each line it crosses. A 1/48 pixel stray moves an edge pixel's coverage by at most 2%.
constexpr float strayPixels = 1.0f / 48.0f;
constexpr float finestStep = 0.05f; // never finer than the framework's own arcs: big rings stray as they did
constexpr float coarsestStep = 0.5f;

float stepFor (float radiusInPixels)
{
    if (radiusInPixels <= 8.0f * strayPixels / (coarsestStep * coarsestStep))
        return coarsestStep;
    return juce::jlimit (finestStep, coarsestStep, std::sqrt (8.0f * strayPixels / radiusInPixels));
}

// Evenly spaced corners from one angle to the other, both ends exact.
void addArc (juce::Path& path, float cx, float cy, float radius, float from, float to, float step, bool startNew)
{
    const int pieces = std::max (1, (int) std::ceil (std::abs (to - from) / step));
    const float delta = (to - from) / (float) pieces;
    for (int i = 0; i <= pieces; ++i)
    {
        const auto point = onCircle (cx, cy, i == pieces ? to : from + delta * (float) i, radius);
        if (i == 0 && startNew)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
}
} // namespace

void ringSegment (juce::Path& path, float cx, float cy, float radius, float from, float to, float width, float pixelsPerUnit)
{
    if (to < from)
        std::swap (from, to);
    const float outer = radius + width / 2.0f, inner = std::max (radius - width / 2.0f, 0.0f);
    const float step = stepFor (outer * pixelsPerUnit);
    constexpr float turn = juce::MathConstants<float>::twoPi;
    if (to - from >= turn * 0.9995f)
    {
        // A whole ring: the inner circle runs the other way, so it is a hole.
        addArc (path, cx, cy, outer, from, from + turn, step, true);
        path.closeSubPath();
        if (inner > 0.0f)
        {
            addArc (path, cx, cy, inner, from + turn, from, step, true);
            path.closeSubPath();
        }
        return;
    }
    addArc (path, cx, cy, outer, from, to, step, true);
    if (inner > 0.0f)
        addArc (path, cx, cy, inner, to, from, step, false);
    else
        path.lineTo (cx, cy);
    path.closeSubPath();
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float width, bool roundEnds)
{
    if (to < from)
        std::swap (from, to);
    // Knobs are drawn by the hundred in a repaint, on the message thread only: one path's storage
    // serves them all instead of an allocation per arc.
    static juce::Path ring;
    ring.clear();
    ringSegment (ring, cx, cy, radius, from, to, width, g.getInternalContext().getPhysicalPixelScaleFactor());
    g.fillPath (ring);
    if (roundEnds)
        for (float a : { from, to })
            g.fillEllipse (juce::Rectangle<float> (width, width).withCentre (onCircle (cx, cy, a, radius)));
}

void drawRing (juce::Graphics& g, juce::Point<float> centre, float radius, float width, juce::Colour track,
               juce::Colour value, float zeroAngle, float valueAngle)
{
    g.setColour (track);
    strokeArc (g, centre.x, centre.y, radius, sweepStart, -sweepStart, width, false);
    g.setColour (value);
    strokeArc (g, centre.x, centre.y, radius, std::min (zeroAngle, valueAngle), std::max (zeroAngle, valueAngle) + 0.01f,
               width, false);
}
} // namespace kt::ui::knob
