#pragma once

#include "assistant/commands/DocumentQueries.h"

#include <juce_core/juce_core.h>

#include <vector>

// The names a patch's modules answer to when a request calls them by name rather than by kind
// ("less bell", "turn the cathedral down").

namespace kt
{
struct OwnName
{
    juce::StringArray words; // tokenized
    commands::ModuleRef ref;
    juce::String kind; // a part's kind the words say of it ("noise" for "breath noise"); empty for its own name
};

// Each module's id (with "_" read as a space) and its display name, the longest first so that a
// name inside a longer one does not take a request. Numbered ids ("osc1") are left out: they are
// reached as a kind and its number, which may count differently.
std::vector<OwnName> ownNamesOf (const juce::var& patch);

// A word as one of its kind: "hats" and "hat", "horns" and "horn", "gates" and "gate" name the
// same things.
juce::String singular (const juce::String& word);
// The word is the adjective of a name ("metallic" of Metal, "noisy" of Noise, "airy" of Air).
bool adjectiveOfName (const juce::String& word, const juce::String& name);

// Where the name's words stand in the words; -1 when they do not.
int findOwnName (const juce::StringArray& words, const juce::StringArray& name);
// The words call one of the patch's modules or macro knobs by its own name, a word of it said
// as one or several of its kind ("mallets" where a knob is called Mallet).
bool callsOwnName (const juce::var& patch, const juce::StringArray& words);
// The words call the patch's rotary speaker by a name players give one ("leslie"), and the patch
// has one (Rotary.cpp).
bool callsItsRotary (const juce::var& patch, const juce::String& words);

// The clause with a module's name said in part ("less comp" where the drive is called Mallet
// Comp) given whole, when its last word is said alone and one module's name ends with it; empty
// otherwise.
juce::String withWholeOwnName (const juce::var& patch, const juce::String& clause);

// The clause with a word of a one-word part's name family ("evolution" or "evolving" where a knob
// is called Evolve, "wandering" for an LFO called Wander, "octave" for a layer called Oct) given
// as that name, when exactly one module or macro knob of the patch is named so; empty otherwise.
juce::String withOwnNameForms (const juce::var& patch, const juce::String& clause);
// The clause with a quality said of one named part ("brighter skin" where the resonator is Skin,
// "darker quack") given as that part's own setting the quality moves for its kind ("skin bright
// up"); empty when no part is named or the quality moves nothing of that kind.
juce::String withQualityAsPartSetting (const juce::var& patch, const juce::String& clause);
// The clause with a part said by what it is around its name ("the octave sine" where the sine an
// octave up is called Oct, "the tine ping" where the struck ping is called Ping) given as the
// name alone: its wave, "layer", or another part's name before it (the last name said is the
// part); empty when no name is described so.
juce::String withPartSaidByWhatItIs (const juce::var& patch, const juce::String& clause);
// The same for a part said by its kind where the patch has one part of that kind ("the breath
// noise should be brighter" where the noise is called Air: "air tone up").
juce::String withQualityAsKindSetting (const juce::var& patch, const juce::String& clause);
// "More ping pong" where the delay's ping pong is already on: more of the effect the switch
// belongs to, given as "more <its name>"; empty unless the clause is more or less of a switch
// that is on.
juce::String withSwitchAsItsModule (const juce::var& patch, const juce::String& clause);
} // namespace kt
