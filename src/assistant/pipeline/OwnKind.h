#pragma once

#include <juce_core/juce_core.h>

namespace kt
{
// The clause without the words that name the kind of sound this very patch is ("fatter snare"
// on a snare is "fatter", "make the kick punchier" on a kick is "make punchier"): a kind noun of
// the vocabulary that the sound's name, family or tags also say is the sound itself, not another
// sound asked for, with the "on the" that tied it to the change. Empty when the clause names none
// of its kinds or what is left is neither a quality nor a setting.
juce::String withoutOwnKind (const juce::var& document, const juce::String& clause);
} // namespace kt
