#pragma once

#include "ui/graph/GraphModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kt::ui
{
// A cable of the effects part: from a lane or node to the next, ported at either end, or a
// stub down from the end of a send's row.
struct GraphBusLink
{
    juce::Point<float> from, to;
    bool fromPort = false, toPort = false, stub = false;
};

// The bus cables of the master chain (voice tag, its effects, master box) and of each send
// row (row, its effects or its "+ Effect", stub), from the lanes and nodes of the model.
std::vector<GraphBusLink> busLinks (const GraphModel& model);

// What the effects part draws from, read-only: the model (lanes, chip knobs, "+ Effect"
// buttons, selection), its bus cables, the chip knob pointed at and the one dragged, the
// "+ Effect" button pointed at (-1 for none), and the send whose name is being edited.
struct EffectsScene
{
    const GraphModel& model;
    std::vector<GraphBusLink> links;
    int hoveredChipKnob = -1, draggedChipKnob = -1, hoveredAddEffect = -1;
    int renamedSend = -1;
};

// The bus cables, the lanes with their titles, the chip knobs and the "+ Effect" buttons.
void drawEffectsChain (juce::Graphics& g, const EffectsScene& scene);
} // namespace kt::ui
