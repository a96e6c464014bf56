#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

// The parameter steps of a named quality ("brighter": the filter opens by a factor, the EQ's
// highs rise by a few dB): each step names what to move (shape-sequencer shapes, modulation
// amounts, a voice setting, the master level, send levels, or a parameter of the modules of a
// kind) and how far (factor, increment, floor, lower bound, limit), scaled by the strength.

namespace kt::changes
{
// The list (a JSON array) holds the text as one of its entries.
bool inList (const juce::var& list, const juce::String& text);

// Runs the steps (an array of step objects; anything else is no steps) on result.patch with
// the request's strength and lists every setting that moved. True when a step not marked
// "extra" moved something. A step whose numbers are missing or unusable (a modulation step
// without a positive "factor", a factor of 0 or below) moves nothing.
bool applyQualitySteps (ChangeResult& result, const juce::var& steps, const Change& change);

// Some step not marked "extra" names a setting this patch has (a filter to open, an EQ band to
// lift), whether or not that setting can still move: what tells "already as far as it goes"
// from "nothing here to move" once the steps moved nothing.
bool qualityStepsHaveTargets (const juce::var& document, const juce::var& steps);

// The name of the shape a shape-sequencer step plays ("decay", "gate"); a stored index is
// turned into its name. Steps count from 1.
juce::String stepShapeName (const juce::var& module, int step);

// The module is a shape sequencer and one of its active steps plays one of the shapes.
bool usesStepShape (const juce::var& module, const juce::var& shapes);
} // namespace kt::changes
