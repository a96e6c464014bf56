#pragma once

#include <juce_core/juce_core.h>

// Questions about how the sound behaves that change nothing and are answered from the patch
// ("is the arp synced to tempo?", "why does it sound out of tune?"), and about things the
// instrument has no part for ("can it strum chords?"), which say what it can do instead.

namespace kt
{
// Whether the modules the question names (or, naming none, every module that keeps time) follow
// the tempo, at which division, or run free. Empty when the question is not about the tempo or
// nothing in the patch keeps time.
juce::String tempoQuestionAnswer (const juce::var& patch, const juce::String& question);

// "Why does it sound out of tune?": the oscillators pitched off the note's harmonics (and what
// plays them through a ring modulator), and wide unison detune, with what to type to tune them.
// Empty when the question is not about tuning or the patch has no such source.
juce::String tuningQuestionAnswer (const juce::var& patch, const juce::String& question);

// "Can the crackle play when I'm not holding keys?": a part of the voice sounds only while a note
// plays, which is said, with the HOLD button that keeps notes playing. Empty when the question
// names no voice part of the patch or does not ask for it without notes.
juce::String withoutNotesAnswer (const juce::var& patch, const juce::String& question);

// A question about something the instrument has no part for (strumming, drawing a pattern, a
// scale tuning): the vocabulary's sentence saying so and what to ask instead. With `asRequest`,
// only the things whose words have no other reading count. Empty for anything else.
juce::String missingPartAnswer (const juce::String& request, bool asRequest);
} // namespace kt
