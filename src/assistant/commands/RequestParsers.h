#pragma once

#include "assistant/commands/Change.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/PhraseList.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

// The specific request parsers the change parser tries before its general matcher (macros, swaps
// and replacements, quality words) and the vocabulary lookups they share with the action parser.
// Each takes the clause's word list (parseQualityWords) and returns a filled Change or nothing; none
// of them reads or edits the patch. Message thread; the vocabulary is only read.

namespace kt::commands
{
// Texts longer than this (in characters) are not typed requests: every parser that takes a text
// answers "not understood" for them, which also bounds the work one call can do.
constexpr int maxRequestLength = 2000;

// From the words of a request to a part key; supplied by callers that know the patch. May be empty.
using TargetResolver = std::function<juce::String (const juce::String&)>;

// The phrases of a "verbs" group, keyed by the group's name.
PhraseList lookupVerbs (const juce::String& group);

// The top-level vocabulary key is an array holding exactly this word (case-sensitive).
bool vocabularyListHas (const juce::String& word, const juce::String& listName);

// The longest phrase of the list occurring wholly inside words [start, end): longer wins wherever
// it stands, then the earlier position, then the phrase listed first.
PhraseMatch findLongestPhrase (const juce::StringArray& words, int start, int end, const PhraseList& phrases);

// What findBestPhraseUnused looks through: phrases that must end at or before `end` and cover no
// used word.
struct UnusedPhraseContext
{
    const PhraseList& phrases;
    int end = 0;
    const UsedWords& used;
    const juce::StringArray& words;
};

// The longest phrase starting exactly at the position (first listed at equal length).
PhraseMatch findBestPhraseUnused (const UnusedPhraseContext& context, int position);

// The number of words of a number said with its unit at `position` ("3 db", "100 hz"); 0 when
// the words there are no such thing. A bare number may say which one of a kind ("osc 2").
int numberWithUnitAt (const juce::StringArray& words, int position);

// A phrase of "change_cues" occurs somewhere in the words.
bool findChangeCues (const juce::StringArray& words);

// "make a macro for the cutoff", "remove the macro".
std::optional<Change> parseMacroRequest (const juce::StringArray& words);
// "swap the filter and the drive", "replace the filter with a comb", "change the osc to square",
// "square instead of saw".
std::optional<Change> parseSwapRequest (const juce::StringArray& words);
// A quality word or phrase with intensity words around it ("much warmer"). With `relaxed` (the
// clause is a complaint) the word "is" or "are" may stand beside it too.
std::optional<Change> parseQualityRequest (const juce::StringArray& words, bool relaxed);

// Lower-cased, accents folded, "-", "," and "?" read as spaces, split at spaces.
juce::StringArray splitRequestWords (const juce::String& text);
// The text holds a space followed by one of the first `count` phrases (a plain substring test).
bool findWordSequence (const juce::String& text, const juce::StringArray& phrases, int count);
// "shapes" when the text names the shape sequencer, "arp" for the arpeggiator, else empty.
juce::String playerWord (const juce::String& text);
// The "seq" module with that id; with an empty id the first one that modulates a pitch. A reference
// to nothing when there is none.
ModuleRef findMelodySequencer (const juce::var& document, const juce::String& moduleId);

namespace detail
{
// The "quality_places" phrases ("up top", "in the low end"), built once per vocabulary.
const PhraseList& qualityPlacePhrases();

// lookupVerbs of the group, built once per vocabulary.
const PhraseList& verbPhrases (const juce::String& group);

// Every phrase of every "qualities" entry, keyed by the quality's name.
const PhraseList& qualityPhrases();

// The "qualities" entry of that name marks itself as winning over a setting of the same words.
bool qualityComesFirst (const juce::String& name);
} // namespace detail
} // namespace kt::commands
