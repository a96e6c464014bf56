#pragma once

#include "ui/graph/GraphModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt::ui
{
// What the marks of a change draw from, read-only: the model with its change sets, the zoom
// (the tags keep a readable size), and the paths of connection i and modulation i (canvas
// units; empty when the cable is not drawn).
struct ChangeMarksScene
{
    const GraphModel& model;
    float zoom = 1.0f;
    std::function<juce::Path (int)> cablePath, modulationPath;
};

// The marks of a change just made: the graph veiled but for the added and changed nodes, each
// ringed with its "NEW" or "CHANGED" tag, and the changed cables lit.
void drawChangeMarks (juce::Graphics& g, const ChangeMarksScene& scene);

// The values a change just set: each changed knob ringed in the accent colour with a chip of
// its new value above, the chips moved up clear of one another.
void drawChangedValues (juce::Graphics& g, const GraphModel& model);
// The setting the assistant points at (the model's highlight key): its cell framed in the accent.
void drawHighlightedSetting (juce::Graphics& g, const GraphModel& model);
} // namespace kt::ui
