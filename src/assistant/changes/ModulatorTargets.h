#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/commands/Change.h"
#include "assistant/commands/DocumentQueries.h"

#include <juce_core/juce_core.h>

#include <vector>

// Which settings a modulator request moves: the place the request names, or the default target
// of the modulator's part, always weighed against what the patch holds. Read-only.

namespace kt::changes
{
// The settings the modulator will move, in order; empty with the reason in `refusal` (which is
// left as it was on success).
std::vector<ParamRef> chooseModulatorTarget (const juce::var& document, const juce::var& part, const Change& change,
                                             juce::String& refusal);

// Where the part's modulator may already sit: the chosen targets and, for a pulse of the volume
// asked without a place (the output level by default), the gain of every amplifier, where a
// sound's own tremolo often sits ("trem_amp.gain").
std::vector<ParamRef> existingModulatorTargets (const juce::var& document, const juce::var& part, const Change& change,
                                                std::vector<ParamRef> chosen);

// The modules of the part's kind that already move its default targets, each once, in the
// order of their first route.
std::vector<ModuleRef> findModulatorsOn (const juce::var& document, const juce::var& part);

// The item aims at a filter or its cutoff, and the patch has no filter.
bool namesMissingFilter (const juce::var& document, const ChangeItem& item);
} // namespace kt::changes
