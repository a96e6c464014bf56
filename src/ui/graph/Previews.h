#pragma once

#include "ui/graph/GraphModel.h"
#include "ui/host/EditorHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace kt::ui
{
// What a sample-and-hold or random LFO played lately, in cycles.
struct LfoTrace
{
    struct Point
    {
        float value = 0.0f;
        double time = 0.0;
    };
    std::vector<Point> points;
    double clock = 0.0;
    double lastPosition = -1.0;
    int lastCycle = 0;
};

// What the module previews draw from: the engine's display values through the host, the
// traces the LFO pictures keep from paint to paint (kept by the canvas, updated here), and the
// value a knob shows (the engine's modulated one while a route moves it, else the stored one).
struct PreviewContext
{
    EditorHost& processor;
    std::map<juce::String, LfoTrace>& lfoTraces;
    std::function<float (const GraphModel::Node&, int)> liveParamOf;

    float liveParam (const GraphModel::Node& node, int param) const;
    // By parameter id; 0 for an id the kind lacks.
    float liveParam (const GraphModel::Node& node, const juce::String& paramId) const;
};

// The picture in a module's preview area: the envelope, LFO, ramp, compressor, resonator or
// string and pipe, with the engine's live position while a voice plays.
void drawModulePreview (juce::Graphics& g, const PreviewContext& context, const GraphModel::Node& node);
// A scope node's trace in its display: the newest stretch of the engine's scope ring for the
// node, a whole number of cycles from a rise through zero while a note's pitch is known, else
// the window's time, in the colour of the source cabled into it.
void drawScopePreview (juce::Graphics& g, const PreviewContext& context, const GraphModel& model, const GraphModel::Node& node);
} // namespace kt::ui
