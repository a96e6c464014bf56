#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A request that asks for several things at once ("add reverb and delay", "add an lfo, then make
// it slow", "boost 2 khz") cut into clauses and then into steps, each parsed and applied on its
// own. In a step, "{last}" stands for the module that the previous step added.

namespace kt::commands
{
struct Clause
{
    juce::String joiner; // the clause break before it, lower case; empty first and after a comma
    juce::String text;   // the clause's words as typed, joined by one space
};

// Cuts at the vocabulary's clause breaks and at commas and semicolons, keeping together the "and"
// of a name, of an idiom or of a pair ("between ... and ...", "swap ... and ...").
std::vector<Clause> splitClauses (const juce::String& text);

// "sweep slower, 8 bars" as "sweep slower to 8 bars": the request with each length said alone
// after a comparative of speed or length joined to that clause, and so too a figure in dB said
// alone after a change of the level ("too loud, -4db" as "too loud by 4 db"); empty when there
// is none.
juce::String withLengthJoined (const juce::String& text);

// The steps of a request, in order; may be empty.
std::vector<juce::String> splitSteps (const juce::String& text);

// The request without a closing likeness that is no request of its own ("reverb size bigger, like
// a cathedral" is "reverb size bigger"); the text as it is when it has none. With `afterAChange`
// the likeness goes only after words the parser reads as a change of a part or setting; without
// it, after any words (a knob of the patch's own name, which the parser cannot know).
juce::String withoutLikeness (const juce::String& text, bool afterAChange = true);

// The words before a closing likeness that is no request of its own ("smaller bell, like a hand
// bell" gives "smaller bell"), whatever they say; empty when the text ends in no likeness.
juce::String beforeLikeness (const juce::String& text);

// A part a clause leaves as it is: the "parts" entry's name, or the setting's "names" key when a
// setting is kept ("keep the attack"); both empty when the clause keeps nothing.
struct KeptPart
{
    juce::String part, setting;
    bool found() const { return part.isNotEmpty() || setting.isNotEmpty(); }
};

// What a clause that only leaves a part as it is ("keep the reverb", "not the chorus", "leave the
// delay alone", "without touching the filter") keeps.
KeptPart keptPartOf (const juce::String& clauseText);

// A clause that only leaves a part as it is: no step.
bool keepsAPart (const juce::String& clauseText);

// One of the request's clauses only leaves a part as it is: the request is no single change.
bool hasKeptPart (const juce::String& text);

// Every part the request's clauses leave as they are.
std::vector<KeptPart> keptParts (const juce::String& text);

// The "parts" entry of the part that the text adds ("add reverb"); void when it adds none.
juce::var addedPart (const juce::String& text);

// The "chain" list of that name holds exactly the text.
bool chainHas (const juce::String& text, const juce::String& listName);

// The longest element of that "chain" list that equals the text or begins it followed by a space
// (with `atEnd`: ends it after a space); empty when none.
juce::String longestChainPhrase (const juce::String& text, const juce::String& listName, bool atEnd);
} // namespace kt::commands
