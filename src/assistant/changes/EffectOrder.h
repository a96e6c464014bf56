#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

// Where a module sits in the signal path: moving it along the voice or the effect chain,
// putting an effect of the master chain onto a send of its own, bringing it back.

namespace kt::changes
{
// The array that holds the module: a send's "fx", the master "fx", or "modules" (created empty
// when missing).
juce::Array<juce::var>* findEffectList (const juce::var& document, const ModuleRef& module);

// Takes the effect out of the master chain and puts it alone on a new send, its send level
// taken from its mix (reverb and chorus) and its own mix fully wet.
ChangeResult putOnSend (ChangeResult result, const ModuleRef& effect);

// Moves the part's module to the named place, onto a send, or back into the chain; a modulator
// named with a target moves what it moves instead.
ChangeResult moveInChain (const juce::var& document, const juce::var& part, const Change& change,
                          const ChangeServices& services = dispatcherServices());
} // namespace kt::changes
