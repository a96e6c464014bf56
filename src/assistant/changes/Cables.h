#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/commands/DocumentQueries.h"

#include <juce_core/juce_core.h>

#include <vector>

// Which cables enter or leave a module, which modules of a kind are wired, and whether an
// oscillator is frequency-modulated. Read-only: a document without "connections" or
// "modulations" is read as having none and is left as it is.

namespace kt::changes
{
// The elements of document[key] when it is an array; null otherwise.
const juce::Array<juce::var>* documentArray (const juce::var& document, const juce::String& key);
// Element `index` of document[key]; void when that is no array or the index lies outside it.
juce::var documentElement (const juce::var& document, const juce::String& key, int index);

// Indices of the cables whose "to" is exactly the endpoint ("osc1" or "osc1.fm").
std::vector<int> connectionsInto (const juce::var& document, const juce::String& endpoint);
// Indices of the cables from the module into some module's main input ("to" without a ".");
// a cable into a named input (an FM or sync input) is not an output of the sound path.
std::vector<int> connectionsFrom (const juce::var& document, const juce::String& moduleId);
bool hasNoOutput (const juce::var& document, const juce::var& module);
// The modules of the kind that feed some main input, in document order.
std::vector<ModuleRef> findConnectedModules (const juce::var& document, const juce::String& kind);
bool hasConnectedModule (const juce::var& document, const juce::String& kind);
// Some cable or modulation starts at the id.
bool isUsedAsSource (const juce::var& document, const juce::String& moduleId);
// The oscillator's "fm_depth" (stored or default) is above 0.05, or a cable enters its ".fm".
bool hasFm (const juce::var& document, const juce::var& oscillator);
} // namespace kt::changes
