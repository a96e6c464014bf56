#pragma once

#include "ui/graph/GraphModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kt::ui
{
// What the Expression node draws from, read-only: the model (its bounds, sources and ports,
// the patch's routes and the selection), whether the node is selected, the newest note played
// (-1 for none) with its velocity 0..1, and the source pointed at and the one a cable is being
// plugged from (-1 for none).
struct ExpressionScene
{
    const GraphModel& model;
    bool selected = false;
    int note = -1;
    float velocity = 0.0f;
    int hoveredSource = -1, pluggedSource = -1;
};
// The Expression node: its face, each source's name, live value and output port.
void drawExpression (juce::Graphics& g, const ExpressionScene& scene);

// What a wavetable or sample node's sound display draws from, read-only: the node, the
// control pointed at (-1 for none), whether its file was missing at the last patch sync, and
// the engine's wavetable position while a route moves it.
struct SourceChipScene
{
    const GraphModel::Node& node;
    int hoveredControl = -1;
    bool fileMissing = false;
    std::optional<float> livePosition;
};
// The frames of the wavetable or the sample's waveform with its start and end, and the chips
// around it: categories, previous and next sound with its name, warp or playing mode.
void drawSourceChip (juce::Graphics& g, const SourceChipScene& scene);
} // namespace kt::ui
