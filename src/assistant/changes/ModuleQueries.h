#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/commands/Change.h"
#include "assistant/commands/DocumentQueries.h"

#include <juce_core/juce_core.h>

#include <vector>

// Finding, in one patch document, the modules a request names (the second oscillator, the
// filter envelope, the saw, the sub) and the modules that play a role in the sound (main and
// sub oscillators, FM carriers, what follows the played note, what drives the level).
// Read-only; lists are in document order.

namespace kt::changes
{
// The modules the item names: by its words (an id or display name), by its module kind (an
// envelope by the role of its target; "eq" falls back to the parametric EQ), by a value word
// of the vocabulary's "values", or by a part; then narrowed by the item's ordinal (negative:
// the last; N: the module whose id is the kind followed by N, else the N-th).
std::vector<ModuleRef> resolveTargets (const juce::var& document, const ChangeItem& item);

// The first module resolveTargets finds; when none, a reference to nothing and the reply
// sentence that says what is missing in `refusal` ("There is no LFO in this patch.").
ModuleRef findNamedModules (const juce::var& document, const ChangeItem& item, juce::String& refusal);

// Keeps of the candidates those that play the vocabulary's value word ("saw": the oscillators
// whose wave is a saw); none when none does.
void keepThosePlaying (const juce::var& document, std::vector<ModuleRef>& candidates, const juce::String& value);

// Narrows the candidates to the module a change's item calls by its own name ("less hum" where
// the oscillators are Strike and Hum), when it is one of them or of their kind; leaves them all
// when no item names such a module.
void keepTheOneNamed (const juce::var& document, std::vector<ModuleRef>& candidates, const Change& change);

// The sound sources of a kind word: "sub" the sub-oscillators; "noise" the wired noise modules,
// or without one the wired samples that play a noise recording; "wavetable",
// "sample", "string", "pipe" the wired modules of that kind; anything else the wired oscillators.
std::vector<ModuleRef> findSources (const juce::var& document, const juce::String& kindWord);

// The wired oscillators that act as sub-oscillators: named "sub…", or (when nothing feeds
// their FM input) a plain wave under a higher oscillator, or a sine under a richer one.
std::vector<ModuleRef> findSubOscillators (const juce::var& document);

// Each wired oscillator, then each wired wavetable, that has FM; with "fm_depth".
std::vector<ParamRef> findFmCarriers (const juce::var& document);

// What sounds at the played pitch, with "pitch": the wired oscillators and wavetables and,
// at any depth, the tracking oscillators and wavetables that frequency-modulate or hard-sync
// them; then the tuned resonating bodies with "tune".
std::vector<ParamRef> findPitchFollowingOscillators (const juce::var& document);

// Indices of the modulations from a module of the kind into one of the listed settings (an
// index appears once per matching listed setting).
std::vector<int> modulationsFrom (const juce::var& document, const juce::String& kind,
                                  const std::vector<ParamRef>& targets);

// Indices of every modulation from a module of the kind, whatever it moves.
std::vector<int> modulationsFrom (const juce::var& document, const juce::String& kind);

// The indices without repeats, each where it first appears.
std::vector<int> eachOnce (const std::vector<int>& indices);

// The modulator sets a level: it moves the gain of a VCA, a quiet string's bow or pipe's breath
// (each at most 0.15, where the modulation is what makes it sound).
bool findLevelRoute (const juce::var& document, const juce::String& modulatorId);

// The modules of a kind in a role: oscillators "main" or "sub"; "tracking" (track is on);
// "volume"/"vca" (a level route); "output" (the level routes nearest the output); "ring" (the level
// routes but those that strike a resonating body); "pitch" (moves some pitch); any other role a module kind
// that the module modulates ("env" in role "filter"). An empty role gives every module of the kind.
std::vector<ModuleRef> findModulesByRole (const juce::var& document, const juce::String& kind,
                                          const juce::String& role);

// "A, B and C": the names joined by commas, the last two by `lastJoin`.
juce::String joinNames (const juce::StringArray& names, const char* lastJoin);
} // namespace kt::changes
