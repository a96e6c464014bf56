#pragma once

#include <juce_core/juce_core.h>

// Players say why they want a change in the same breath: "less reverb, it's swimming", "slower
// attack so it swells in". The reason is no change of its own: read as one it either fails the
// whole request or, worse, runs the complaint as a second change.

namespace kt::commands
{
// The request without its reasons: everything from a reason break ("because", "so it") to the
// end of its clause, and each later clause that opens like a reason ("it's", "like") and does
// not read as a change, and a first clause that tells how the sound is now ("sounds like a
// toy") when a later one reads as a change. The text as it was when it holds no reason or nothing would be left.
juce::String withoutReasons (const juce::String& request);
} // namespace kt::commands
