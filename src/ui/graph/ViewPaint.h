#pragma once

#include "ui/graph/GraphModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::ui
{
// The canvas's own furniture, drawn around the patch: the grid and the zone labels in canvas
// units, and the view layer in view pixels (the linking banner, the empty-patch hint, the help
// line, the view buttons and the frame).

// Fills the canvas background: r with corners of 4, in the current colour.
void fillCanvasBackground (juce::Graphics& g, juce::Rectangle<float> r);

// The view button icons, 24 x 24 path data.
const char* viewButtonIcon (int index);
// The rectangle of view button index (0 zoom out, 1 zoom in, 2 fit, 3 overview, 4 modulation
// cables) in a canvas of the size, 26 x 26 near its bottom-right corner; empty for another index.
juce::Rectangle<float> viewButtonBounds (float width, float height, int index);

// The dots of the grid over the visible part (canvas units): one of 1.5 screen pixels every 24
// units, while they stay 9 pixels apart at the zoom.
void drawGrid (juce::Graphics& g, juce::Rectangle<float> visible, float zoom);

// A zone's label at its top-left point: "[ " + the upper-cased text + " ]" in the accent colour,
// with a rule from it towards right when there is room.
void drawZoneLabel (juce::Graphics& g, const juce::String& text, juce::Point<float> at, float right);
// The labels of the modulation, voice and effects zones of the model, their rules ending at right.
void drawZoneLabels (juce::Graphics& g, const GraphModel& model, float right);

// The banner of the macro being linked (-1 or a macro the patch lacks: none), with its "Done
// (Esc)" button lit while pointed at, across the top of the canvas area local.
void drawLinkingBanner (juce::Graphics& g, const GraphModel& model, juce::Rectangle<float> local, int linkingMacro, bool stopHovered);
// The empty-patch hint in its area (view pixels), its lead as long as 40 units at the zoom, and
// its "+ OSCILLATOR" button, lit while pointed at.
void drawEmptyHint (juce::Graphics& g, juce::Rectangle<float> hint, float zoom, juce::Rectangle<float> addButton, bool addHovered);

// What the view controls draw from: the canvas area, the macro being linked (-1 for none; the
// help line shows only without one), the view button pointed at (-1 for none), and the states
// two buttons show: overview mode and hidden modulation cables.
struct ViewControlsScene
{
    juce::Rectangle<float> local;
    int linkingMacro = -1;
    int hoveredViewButton = -1;
    bool overview = false;
    bool hideCables = false;
};
// The help line, the five view buttons and the frame around the canvas.
void drawViewControls (juce::Graphics& g, const ViewControlsScene& scene);
} // namespace kt::ui
