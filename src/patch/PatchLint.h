#pragma once

#include "patch/Patch.h"

namespace kt
{
// The value text of one parameter of a module (a choice's name), or empty when
// the module's kind has no such parameter.
juce::String paramValueText (const PatchModule& module, const juce::String& paramId);
} // namespace kt
