/*
 * Helpers for finding arrays and objects inside a patch and for rounding and printing amounts.
 */
#include "assistant/changes/RouteEdits.h"

#include "patch/PatchEdits.h"

#include <cmath>

namespace kt::changes
{
juce::Array<juce::var>* editableArray (const juce::var& document, const juce::String& key)
{
    auto handle = document; // shares the object
    return getOrCreateArray (handle, key);
}

juce::String shortNumber (double value)
{
    auto text = juce::String (value, 2);
    if (text.containsChar ('.'))
    {
        while (text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);
        if (text.endsWithChar ('.'))
            text = text.dropLastCharacters (1);
    }
    // -0.001 prints as "-0.00" and is trimmed to "-0".
    if (text == "-0")
        text = "0";
    return text;
}

double roundHalfAway (double value)
{
    // -2.5 gives -floor (3.0), which is -3.
    return value < 0.0 ? -std::floor (-value + 0.5) : std::floor (value + 0.5);
}

int indexOfObject (const juce::Array<juce::var>& list, const juce::var& element)
{
    // The null test keeps two non-objects from counting as the same object.
    for (int i = 0; i < list.size(); ++i)
        if (list[i].getDynamicObject() != nullptr && list[i].getDynamicObject() == element.getDynamicObject())
            return i;
    return -1;
}
} // namespace kt::changes
