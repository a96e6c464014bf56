#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

// Replacing one module with another kind: a source rebuilt in place with what both kinds share,
// a processing module or effect added next to the old one before the old one goes, or a
// modulator moved onto a new target.

namespace kt::changes
{
ChangeResult replaceModule (const juce::var& document, const Change& change, const ChangeServices& services = dispatcherServices());
} // namespace kt::changes
