#pragma once

#include "ui/graph/GraphGesture.h"
#include "ui/graph/GraphModel.h"
#include "ui/host/EditorHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kt::ui
{
// The rolling spectrum of an EQ or filter node and the ring position it was last taken at.
struct Spectrum
{
    std::vector<float> levels;
    int writePos = -1;
};

// What the response pictures draw from: the engine's display values through the host, the
// nodes (a node's index is its place among them), what the pointer is on and the gesture in
// progress, the shape and band chosen on each module, the step being entered, the frame rate
// the spectra fall at, the spectra kept from paint to paint (updated here), and the engine's
// modulated value of a parameter while a route moves it.
struct ResponseContext
{
    EditorHost& processor;
    const std::vector<GraphModel::Node>& nodes;
    GraphHit hovered, pressed;
    int dragMode = 0;
    const std::map<juce::String, int>& selectedShape;
    const std::map<juce::String, int>& selectedBand;
    int stepEntryNode = -1, stepCursor = 0;
    int fps = 30;
    std::map<juce::String, Spectrum>& eqSpectra;
    std::map<juce::String, Spectrum>& filterSpectra;
    std::function<std::optional<float> (const GraphModel::Node&, int)> liveParamValue;
};

// Preview painters of the node areas laid out by the canvas model (each draws only into its
// own area of the node, in canvas coordinates).
void drawEqPreview (const ResponseContext& c, juce::Graphics& g, const GraphModel::Node& node);
void drawFilterPreview (const ResponseContext& c, juce::Graphics& g, const GraphModel::Node& node);
void drawMultibandPreview (const ResponseContext& c, juce::Graphics& g, const GraphModel::Node& node);
void drawSeqPreview (const ResponseContext& c, juce::Graphics& g, const GraphModel::Node& node);
void drawShapesPreview (const ResponseContext& c, juce::Graphics& g, const GraphModel::Node& node);
void drawStereoView (const ResponseContext& c, juce::Graphics& g, const GraphModel::Node& node);
} // namespace kt::ui
