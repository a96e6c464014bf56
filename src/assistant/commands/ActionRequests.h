#pragma once

#include "assistant/commands/Change.h"
#include "assistant/commands/RequestParsers.h"

#include <juce_core/juce_core.h>

#include <optional>

// The most common requests: add, more, less, remove, move, mute, invert, turn on and layer a part,
// with an optional placement (after, before, between, into, on, a send, the chain, parallel).

namespace kt::commands
{
// `words`: the clause's word list (parseQualityWords); `text`: the request as typed. With a
// resolver, a clause without a known part name asks it for the part; `verbless` accepts a clause
// without a verb when it places something "on" something or holds a change cue.
std::optional<Change> parseActionRequest (const juce::StringArray& words, const juce::String& text,
                                          const TargetResolver& resolver, bool verbless);

// "more pitch envelope": a name of the part that says what it moves (its "phrase_targets") is the
// setting it moves, kept as the change's only item, when the change names none.
void targetOfPartPhrase (Change& change, const juce::var& part, const juce::String& said);
} // namespace kt::commands
