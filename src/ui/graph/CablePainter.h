#pragma once

#include "ui/graph/EffectsPaint.h"
#include "ui/graph/GraphGesture.h"
#include "ui/graph/GraphModel.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kt::ui
{
// A cable along a path (canvas units): a shadow 2.6 wider, 1 right and 3 down, under the core
// stroke of the width in the colour; dashed 7-4 for a modulation, both at the opacity.
void drawCable (juce::Graphics& g, const juce::Path& path, juce::Colour colour, bool dashed, float alpha, float width);
// The plug at a cable's end: a disc of 9 in the colour, ringed in black, at the opacity.
void drawPlug (juce::Graphics& g, juce::Colour colour, juce::Point<float> p, float alpha);

// Where an overview-mode modulation cable lands on its target's top edge.
struct GraphOverviewSlot
{
    juce::Point<float> point;
    bool valid = false;
    int slot = 0;
    float width = 0.0f;
    int count = 0;
    bool first = false;
};

// The two dashed strokes of a modulation cable, kept while the cable does not change.
struct ModulationStroke
{
    juce::Path shadow, core;
    float width = 0.0f;
    juce::Point<float> start;
    juce::Rectangle<float> bounds;
};

// One plug dot of an audio cable: recorded while the cables are drawn, drawn over the nodes.
struct PlugDot
{
    juce::Point<float> at;
    juce::Colour colour;
    float alpha;
};

// How the cables stand to the view and the selection: the part of the canvas in view (canvas
// units), the voice node in focus (-1 for none) and whether anything is, and the cable lit by
// the pointer.
struct CableFocus
{
    juce::Rectangle<float> visible;
    int focusNode = -1;
    bool focused = false;
    GraphHit litCable;
};

// What the audio cables draw from, read-only: the model (the patch's connections, the nodes,
// the highlighted routes), the focus, the connection being replugged (not drawn; -1 for none),
// and the path of connection i (empty when it has no cable).
struct AudioCablesScene
{
    const GraphModel& model;
    CableFocus focus;
    int hiddenConnection = -1;
    std::function<juce::Path (int)> cablePath;
};
// The audio cables in view, emphasised or faded by the focus; returns their plug dots.
std::vector<PlugDot> drawAudioCables (juce::Graphics& g, const AudioCablesScene& scene);
void drawPlugDots (juce::Graphics& g, const std::vector<PlugDot>& dots);
// The jacks at the ported ends of the effects part's bus cables and the plug dots of the
// cables that are not stubs, fainter while something is in focus.
void drawBusJacks (juce::Graphics& g, const std::vector<GraphBusLink>& links, bool focused);

// What the modulation cables draw from: the model (routes, macros, nodes, highlighted routes),
// the focus, the view (overview mode, zoom), whether the processor hides the cables of what is
// not in focus, the path and the overview landing of modulation i, and the strokes kept from
// paint to paint (updated here).
struct ModulationCablesScene
{
    const GraphModel& model;
    CableFocus focus;
    bool overview = false;
    float zoom = 1.0f;
    bool hideCables = false;
    std::function<juce::Path (int)> modulationPath;
    std::function<GraphOverviewSlot (int)> overviewSlot;
    std::map<int, ModulationStroke>& strokes;
};
// The dashed modulation cables with their end dots; in overview mode one arrow per source into
// a module, with the count of its modulations.
void drawModulationCables (juce::Graphics& g, const ModulationCablesScene& scene);

// A highlighted modulation along its cable path: a wide glow in the source colour, white dashes
// marching along it, a dot running along it and a ring around its end (when it has one).
void drawModulationHighlight (juce::Graphics& g, const GraphModel& model, const juce::Path& path, int route,
                              std::optional<juce::Point<float>> end);

// The cable being plugged, from the output pressed (a node's or an Expression source's) to
// the loose end (canvas units): a modulation cable towards a knob, else an audio cable.
void drawPluggedCable (juce::Graphics& g, const GraphModel& model, const GraphHit& pressed, const GraphHit& plugTarget,
                       juce::Point<float> end);
} // namespace kt::ui
