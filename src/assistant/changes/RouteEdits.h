#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"
#include "patch/ModuleDesc.h"
#include "patch/PatchEdits.h" // setModulation

#include <juce_core/juce_core.h>

// Small document edits and texts shared by the structural operations (adding, removing,
// replacing and moving modules, modulators, macros, FM): modulation routes, ids of the
// endpoints of cables and routes, and the way reply sentences print an amount.

namespace kt::changes
{
inline juce::String objectId (const juce::var& object) { return object.getProperty ("id", {}).toString(); }
inline juce::String objectType (const juce::var& object) { return object.getProperty ("type", {}).toString(); }
// The module id of a cable endpoint or a route target: the text before the first ".".
inline juce::String endpointModule (const juce::String& endpoint)
{
    return endpoint.upToFirstOccurrenceOf (".", false, false);
}

// The array under the key, created empty when the key holds none (null for a non-object).
juce::Array<juce::var>* editableArray (const juce::var& document, const juce::String& key);

// A number printed with two decimals, then trailing zeros and a trailing "." dropped
// (0.50 reads 0.5, 25.00 reads 25, 3.5 reads 3.5).
juce::String shortNumber (double value);

// Nearest whole number, halves away from zero.
double roundHalfAway (double value);

// The index of the element that is the same object as `element`; -1 when none.
int indexOfObject (const juce::Array<juce::var>& list, const juce::var& element);
} // namespace kt::changes
