#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

#include <vector>

// Adding a modulator (an LFO, an envelope, vibrato, a wobble) or deepening or inverting the
// routes one of its kind already has into the settings the request aims at.

namespace kt::changes
{
// Settles what the modulator moves, then deepens or inverts the existing routes of its kind
// into those settings, or adds a new modulator routed to each with an amount sized for its range.
ChangeResult addOrChangeModulator (const juce::var& document, const juce::var& part, const Change& change,
                                   const ChangeServices& services = dispatcherServices());

// "More": each of the existing routes (indices into the patch's modulations) grows by the part's
// "factor", up to its "limit"; refused when none can grow.
ChangeResult deepen (ChangeResult result, const juce::var& part, const std::vector<int>& existing);

// The existing route fits the preset the part describes (for an LFO preset on the oscillators'
// pitch: a random drift, a slow steady wow, or a faster wobble); true for every other part.
bool matchesLfoPreset (const juce::var& document, const juce::var& part, int routeIndex);

// The parameter is one of the logarithmic time settings (its range has an offset above 0).
bool isTimeParam (const ParamRef& target);
} // namespace kt::changes
