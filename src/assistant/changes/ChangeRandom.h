#pragma once

#include <juce_core/juce_core.h>

#include "assistant/changes/ChangesNamespace.h"

// The random source of variations, melodies and gate patterns. A request carries its seed, so
// that the same seed makes the same edit on every machine (juce::Random is a fixed 48-bit linear
// congruential generator); a seed of 0 asks for a fresh one.

namespace kt::changes
{
// The seed itself, or for 0 a non-zero seed from this thread's own generator, which is seeded
// from the system's entropy on its first use in the thread.
int seedOrDrawn (int seed);

// A generator for the request: juce::Random seeded with seedOrDrawn (seed).
juce::Random randomFor (int seed);
} // namespace kt::changes
