#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

// Performance controllers on settings ("mod wheel to the cutoff", "velocity to the level") and
// the chorus arranged on its own send with the lows kept out of it.

namespace kt::changes
{
// Routes the change's source (`words`: "modwheel", "velocity", "expression", "breath",
// "aftertouch" or another key of the vocabulary's routes) to every place of the first item's
// setting, deepens an existing route by half (up to twice the first amount or the whole
// range), or lessens it for a request of kind less. The mod wheel acts through a macro marked
// as the wheel, made on demand (8 macros per patch at most). A controller routed to the output
// level lowers the resting level by as much, so that the loudest note stays where it was.
// `document` is the dispatcher's working copy; it becomes the result's patch.
ChangeResult assignMacro (const juce::var& document, const Change& change);

// When a send holds that chorus alone: the send becomes "dimension" at -14 dB, with an EQ before
// the chorus that keeps everything below 250 Hz out of it. Edits result.patch and its changed
// paths in place; false (and nothing edited) when no send holds the chorus alone.
bool chorusOnSend (ChangeResult& result, const juce::String& chorusId);
} // namespace kt::changes
