#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

// Rhythms for a shape sequencer ("shapes" module), asked for by its Generate panel: a style, a
// density and a smoothness become the division, the step count, the smoothness and one shape and
// one level per step.

namespace kt::changes
{
struct ShapesSpec
{
    juce::String sequencer; // id of the "shapes" module; empty: the first one of the patch
    int style = 0;          // index into shapesStyleName(), held to 0..5
    float density = 0.5f;   // 0..1: how many off-beat steps play
    float smoothness = 0.1f; // 0..1: written as the module's "smooth"
    int seed = 0;            // 0: a fresh seed
};

// "Rolling", "Trance gate", "Pump", "1/8 chop", "Build-up", "Random".
const juce::StringArray& shapesStyleName();

ChangeResult writeShapes (const juce::var& document, const ShapesSpec& spec);
} // namespace kt::changes
