#pragma once

#include <juce_core/juce_core.h>

// Two recognisers the request pipeline runs before the general parser: whether a clause asks to
// play slower or faster (English or French) or names a tempo, and which root note a melody or
// scale request names ("in d minor", "f sharp minor", "en re mineur").

namespace kt::commands
{
struct TempoRequest
{
    int direction = 0;       // -1 slower, +1 faster, 0 a tempo given in beats per minute
    bool recognised = false; // direction means nothing when false
};

TempoRequest parseTempoRequest (const juce::String& text);

// Pitch class 0-11 of the note name at the index, with a following "sharp"/"diese" or
// "flat"/"bemol" ("eb" reads as E flat); -1 outside the list or for a word that is no note name.
int noteAt (const juce::StringArray& words, int index);

// The root named next to the scale word at `scaleIndex` (0 or below: none), else the last note
// after "in"/"en"; -1 when no note is named.
int parseNoteName (const juce::StringArray& words, int scaleIndex);
} // namespace kt::commands
