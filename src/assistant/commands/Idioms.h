#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Rewriting requests before they are matched: French phrases become their English wording and
// idioms ("a bit too sharp") become the plain words the parsers know. Also the three shape tests
// of a request: does it have a subject with a pitch, is it a complaint about the present sound,
// and where does a sharp or flat complaint name the pitch.

namespace kt::commands
{
struct Idiom
{
    juce::StringArray words;       // the phrase, tokenized
    juce::StringArray replacement; // what replaces it, tokenized (may be empty)
    bool wholeOnly = false;        // name began with "=": applies only to the whole request
    bool pitchOnly = false;        // name began with "@": applies only with a pitch subject
    bool endOnly = false;          // name began with "$": applies only where it ends the request
};

// Longest phrases first; equal lengths keep the section's order.
using IdiomList = std::vector<Idiom>;

// The idiom list of a vocabulary section (phrase name to replacement text), with every word of
// `dropWords` (an array of words, or void) removed from phrases and replacements.
IdiomList idiomList (const juce::String& sectionName, const juce::var& dropWords);

// Rewrites the words left to right, the longest idiom first at each position. Without
// `pitchContext` the context is hasPitchSubject (words). With `keepUnits` a one-word idiom is not
// applied right after a number (the word is that number's unit).
juce::StringArray applyIdioms (const juce::StringArray& words, const IdiomList& idioms, bool pitchContext,
                               bool keepUnits = false);

// The words name a module kind, or (without "semitone(s)") a word of "tuned_words".
bool hasPitchSubject (const juce::StringArray& words);

// The text tokenized (small words kept) and rewritten with the "french" list.
juce::StringArray translateFrench (const juce::String& text);

// "too bright", "less noise", "not warm enough", or "please" with "is" followed by "more" or a
// word ending in "er".
bool isComplaint (const juce::String& text);

// Index of the "pitch" or "tuning" word of a sharp or flat complaint ("pitch is too sharp"), -1
// when the words are no such complaint.
int findPitchComplaint (const juce::StringArray& words);

namespace detail
{
// The "french" list, built once per vocabulary.
const IdiomList& frenchIdioms();
// The "idioms" list without the vocabulary's small words, built once per vocabulary (the
// quality words are read through it).
const IdiomList& plainIdioms();
} // namespace detail
} // namespace kt::commands
