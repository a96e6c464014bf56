#pragma once

#include "ui/graph/GraphPaint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kt::ui
{
// The pictures in a node's areas, each drawn by a painter of its own: the sound display, the
// filter response, the multiband rows, the module preview, the EQ, the stereo view, the scope,
// the shapes steps and the sequencer steps.
enum class NodeArea
{
    sound, filter, multiband, preview, eq, stereo, scope, shapes, steps
};

// What a node draws from: the model, the node's index among its nodes and how it stands to the
// selection, what the pointer is on and the gesture in progress, the view (overview mode and
// zoom), the sequencer whose steps are being entered (-1 for none) with its cursor, and the
// painters of its areas and of its cells (a cell queues its caption and value on the list).
struct NodeScene
{
    const GraphModel& model;
    int index = -1;
    NodeEmphasis emphasis;
    GraphHit hovered, pressed, plugTarget;
    int dragMode = 0;
    bool overview = false;
    float zoom = 1.0f;
    int stepEntryNode = -1, stepCursor = 0;
    std::function<void (juce::Graphics&, NodeArea)> drawArea;
    std::function<void (juce::Graphics&, const GraphModel::Cell&, std::vector<std::function<void (juce::Graphics&)>>&)> drawCell;
};

// One node in canvas units, clipped to 60 units around it and faded when dimmed: in overview
// mode its name plate, else its body, header, switch, selection ring, step tools, the areas
// the clip reaches, its cells (those the mode makes irrelevant faint), its ports and the veil
// of a bypassed module.
void drawNode (juce::Graphics& g, const NodeScene& scene);
} // namespace kt::ui
