#pragma once

#include "assistant/commands/Change.h"
#include "assistant/commands/PhraseList.h"
#include "assistant/commands/RequestParsers.h"

#include <juce_core/juce_core.h>

#include <optional>

// One clause of a request (after typo correction and clause splitting) turned into a Change, or
// nothing when it is not a change the assistant understands. The single entry point for the
// request pipeline, the editor's direct commands, text commands of the change operations and the
// step splitter. Message thread; keeps no state between calls.

namespace kt::commands
{
// Strips the wordings that ask for an unconnected part ("on nothing", "sans câble"), runs the
// matcher and raises the flags that depend on the whole clause (alone, pitchComplaint, complaint).
// The resolver (usually empty) is only handed to the last, resolver-driven action parse.
std::optional<Change> parseChange (const juce::String& clause, const TargetResolver& resolver = {});

// The request forms, most specific first, ending with the general matcher.
std::optional<Change> matchChange (const juce::String& clause, const TargetResolver& resolver);

// Sets bits start ... start + count - 1 (those inside the set); nothing for a count of 0 or less.
void markUsed (UsedWords& used, int start, int count);
} // namespace kt::commands
