#include "ui/look/KnobPainter.h"

#include <algorithm>
#include <cmath>

namespace kt::ui::knob
{
juce::Point<float> onCircle (float cx, float cy, float angle, float radius)
{
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float width, bool roundEnds)
{
    if (to < from)
        std::swap (from, to);
    const float outer = radius + width / 2.0f, inner = std::max (radius - width / 2.0f, 0.0f);
    // Knobs are drawn by the hundred in a repaint, on the message thread only: one path's storage
    // serves them all instead of an allocation per arc.
    static juce::Path ring;
    ring.clear();
    ring.addPieSegment (cx - outer, cy - outer, 2.0f * outer, 2.0f * outer, from, to, inner / outer);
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
