#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

#include <optional>

// What can be done with a modulator once it is in the patch: move it onto something else,
// turn it (or any other part) down, take it out; and give amplifiers their gain back when the
// module that opened them goes.

namespace kt::changes
{
// Makes the existing modulator (or shape sequencer) move what the item names, instead of what it
// moved (`also` false) or as well (`also` true). The routes and amounts are those a new
// modulator of its part would get there.
ChangeResult retargetModulator (const juce::var& document, const juce::var& module, const ChangeItem& item, bool also,
                                const ChangeServices& services = dispatcherServices());

// "Less": a modulator's routes shrink by its part's "factor"; any other part is turned down by
// its "push" list (and its send by 3 dB).
ChangeResult lessModulation (const juce::var& document, const juce::var& part, const Change& change);

// "More EQ" on a patch that has one (simple or parametric): each band that is on boosts or cuts
// half as far again. Nothing when the patch has no EQ (one is added instead).
std::optional<ChangeResult> moreOfEq (const juce::var& document, const juce::var& part, const Change& change);

// Removes a modulator: the whole module, only its routes into the named place, or the module a
// part's id names (the pumping shape sequencer).
ChangeResult removeModulator (const juce::var& document, const juce::var& part, const Change& change);

// Takes the module out and sets the gain of each amplifier that only it moved back to 1.
void unrouteFromVcaGain (const juce::var& document, const juce::String& moduleId);
} // namespace kt::changes
