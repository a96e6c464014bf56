#pragma once

#include <juce_graphics/juce_graphics.h>

// The one knob drawing of the editor: the graph's cells, the macro row and the inspector draw
// their rotary knobs with it, so that a knob reads the same wherever it is.
namespace kt::ui::knob
{
// The sweep: from 135 degrees left of top to 135 degrees right of it, in radians.
inline constexpr float sweepStart = -2.356f;
inline constexpr float sweep = 4.712f;

// The measures of a graph cell's knob, in canvas units.
inline constexpr float cellRadius = 13.5f;       // the value ring's centre line
inline constexpr float cellRingWidth = 2.4f;     // the track and the value arc
inline constexpr float cellCentreDrop = 23.0f;   // the knob's centre below the cell's top
inline constexpr float modulationRing = 18.5f;   // the first modulation ring
inline constexpr float modulationRingStep = 3.0f;

// The angle of a 0..1 position on the sweep.
inline float angleOf (double position) { return (float) (sweep * position + sweepStart); }

// A point at angle (0 at the top, clockwise) and radius from the centre.
juce::Point<float> onCircle (float cx, float cy, float angle, float radius);

// Adds the ring segment a stroke of that width along the arc would cover (no round ends), with
// straight pieces fine enough at pixelsPerUnit device pixels per unit that no eye sees them.
void ringSegment (juce::Path& path, float cx, float cy, float radius, float from, float to, float width, float pixelsPerUnit);

// An arc as the filled ring segment a stroke of that width would cover, in the current colour:
// the segment is built directly (no stroker), and round ends are two discs.
void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float width, bool roundEnds);

// The track over the whole sweep in track colour, then the value arc from the zero angle to the
// value's angle in value colour.
void drawRing (juce::Graphics& g, juce::Point<float> centre, float radius, float width, juce::Colour track,
               juce::Colour value, float zeroAngle, float valueAngle);
} // namespace kt::ui::knob
