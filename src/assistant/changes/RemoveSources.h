#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

// "Remove", "mute" and "silence" for everything that is not a modulator, and the clean-up that
// keeps the signal flowing and takes away what only served the removed module.

namespace kt::changes
{
// Removes (or mutes) the modules of the part: sources with their cables, voice modules with
// their cables bridged, effects from their chain. Refuses to take away the last source or to
// make a sounding patch silent.
ChangeResult removeSource (const juce::var& document, const juce::var& part, const Change& change);

// "Remove the octave layer": the oscillators tuned a whole number of octaves away from the
// loudest one go, as removeSource takes them out; a refusal that says so when none is.
ChangeResult removeOctaveLayer (const juce::var& document, const Change& change);

// Removes a voice module, cables what fed its main input to what it fed, and removes the
// modules that only fed its named inputs (a note for each).
void removeWithSoleFeeders (ChangeResult& result, const juce::String& moduleId);

// Takes the frequency modulation out of an oscillator: the routes into its "fm_depth" go (their
// sources are added to `modulatorIds`, each once) and its depth becomes 0.
void removeFmInto (const juce::var& document, const juce::var& oscillator, juce::StringArray& modulatorIds);

// The final sweep after a removal, against the document as it was before: FM cables that
// nothing opens any more, modulators and sources that served only what was removed, and macros
// that moved only that. With `keepWheelMacros`, a macro the mod wheel plays stays, moving
// nothing: the player's hand still finds it there.
void removeOrphans (ChangeResult& result, const juce::var& untouched, bool keepWheelMacros = false);
} // namespace kt::changes
