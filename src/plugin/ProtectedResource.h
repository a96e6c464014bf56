#pragma once

#include "plugin/ResourceFormat.h"

#include <juce_core/juce_core.h>

namespace kt
{
// Deciphers one protected resource. Gives the whole plain text, or the empty text when the
// container is refused for any reason (null data, fewer than 150 bytes, a different header
// line, a tag that does not match). Keeps no state; safe on any thread.
juce::String openProtectedResource (const void* data, int size);
} // namespace kt
