#pragma once

#include "ui/graph/GraphGesture.h"
#include "ui/graph/GraphModel.h"
#include "ui/host/EditorHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace kt::ui
{
// What a node's cell draws from: the model (the patch's routes and macros, the nodes, the
// selection), the instrument through the host (the value as loaded, whether the modulation
// cables are hidden), what the pointer is on and the gesture in progress, the macro being
// linked (-1 for none) with the route linking it to a knob, the engine's modulated value of a
// parameter while a route moves it, and the one floating drawing of the canvas, which the
// cell replaces when it shows a bubble or a list of sources.
struct CellScene
{
    const GraphModel& model;
    EditorHost& processor;
    GraphHit hovered, pressed, plugTarget;
    int dragMode = 0;
    int linkingMacro = -1;
    std::function<int (const GraphModel::Node&, int)> linkedModulation;
    std::function<std::optional<float> (const GraphModel::Node&, int)> liveParamValue;
    std::function<void (juce::Graphics&)>& overlay;
};

// One cell of a node (canvas units): a choice or toggle as a chip, a number as a knob with its
// value arcs, the rings of the modulations that move it, the live value and the marks of the
// gesture; its caption and value are queued on overlays, drawn once every cell of the node is.
void drawCell (juce::Graphics& g, const CellScene& scene, const GraphModel::Node& node, const GraphModel::Cell& cell,
               std::vector<std::function<void (juce::Graphics&)>>& overlays);
} // namespace kt::ui
