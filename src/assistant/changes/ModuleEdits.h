#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

// The small edits every change operation shares: module parameters with or without the reason
// the assistant gave, modulation amounts, new module objects and a part's settings list.

namespace kt::changes
{
// Sets the modulation's "amount"; a value that holds no object is left alone.
void setAmount (const juce::var& modulation, double amount);

// Writes params[name] of a module object (creating "params" when it holds no object):
// with a reason, {"value", "why"} replaces whatever was there; without one, an existing
// {"value", "why"} keeps its reason and takes the new value; otherwise the plain value.
void setModuleParam (const juce::var& module, const juce::String& name, const juce::var& value,
                     const juce::String& reason);

// {"id": id, "type": kind, "params": {}}, keys in this order.
juce::var makeModuleVar (const juce::String& id, const juce::String& kind);

// Applies a part's settings list (array of {"name", "value", "why"}; a spoken value of the
// same name wins over "value") and then every spoken value (object name -> value, "why"
// excepted) that the module does not hold yet. Entries with a reason and spoken values are
// listed in the result's changedPaths; an entry without a reason changes the module silently.
void applyModuleSettings (ChangeResult& result, const juce::var& module, const juce::var& settings,
                          const juce::var& spoken);
} // namespace kt::changes
