#pragma once

#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

// "Too much" after a change: the change taken back halfway, never past where it started. A
// request for the opposite quality would run that quality's own recipe, which moves other
// settings than the change did and can end up darker, thinner or shorter than the sound was
// before it.

namespace kt
{
// Every numeric setting of `paths` (the changed-path keys of the last change) goes halfway from
// where `document` holds it toward where `start` held it (frequencies halfway in pitch, whole
// numbers rounded); a module or route the change added keeps its place, its settings going
// halfway back to the kind's defaults (its mix or level halfway to nothing) and its amount to half. Choices and switches stay. A
// refusal when nothing could move.
changes::ChangeResult halfwayBack (const juce::var& start, const juce::var& document, const juce::StringArray& paths);
} // namespace kt
