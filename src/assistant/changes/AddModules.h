#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

// Adding a processing module, an effect or a sound source by request: which side it belongs on,
// where it is wired in, and when "add" really means turning up one that is already there.

namespace kt::changes
{
// Adds the part's module next to a named neighbour, at the place its "place" list prefers, or on
// the effect chain by its rank; or turns up the module of the kind that is already there.
ChangeResult addModule (const juce::var& document, const juce::var& part, const Change& change);

// Rewires the cables so that the new module (already in the document, without cables) sits
// after (1), before (2 and every other placement) or between (3) the anchors. Empty on success
// (the placement sentence is added to result.notes), else the refusal sentence.
juce::String findInsertPoint (ChangeResult& result, const juce::String& newId, int placement,
                              const ModuleRef& anchor, const ModuleRef& second);

// Turns the module up by the part's "push" list (and its send up by 3 dB), or refuses. The
// strength of the words said with it ("a bit", "way") scales the step, as it does going down.
ChangeResult pushExistingModule (ChangeResult result, const juce::var& part, const ModuleRef& module, double strength);

// Where an effect of the given rank goes among the master effects: after the last one that ranks
// no higher, so that a reverb lands after a drive even where a widener stands first.
int indexByRank (const juce::Array<juce::var>& effects, int rank);

// Adds a sound source mixed in next to the others (copying the cables of the first wired source),
// into a named module, or (when nothing is wired) through a new amplifier and envelope; a
// sub-oscillator goes an octave below the lowest oscillator. "More" of a wired source turns it up.
ChangeResult addSource (const juce::var& document, const juce::var& part, const Change& change);
} // namespace kt::changes
