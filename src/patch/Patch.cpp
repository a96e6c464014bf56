/*
 * Looks things up in a patch in both of its forms: the typed Patch and the raw document tree kept
 * beside it. The searches are linear, return the first match in list order and change nothing. A
 * miss comes back as null, -1, false or a void var, depending on the return type. The two name
 * lists are built on their first call and then shared.
 */
#include "patch/Patch.h"

namespace kt
{
const juce::StringArray& previewStyleNames()
{
    static const juce::StringArray names { "chord", "melody", "bass", "pluck", "single", "stab", "kick", "hats", "seq" };
    return names;
}

const juce::StringArray& builtinSourceNames()
{
    static const juce::StringArray names { "velocity", "key", "random", "gate", "modwheel",
                                           "aftertouch", "expression", "breath", "bend" };
    return names;
}

const PatchModule* Patch::findFx (const juce::String& id) const
{
    // The master chain is searched before the send buses, so it wins if both hold the id.
    for (auto& m : fx)
        if (m.id == id)
            return &m;

    for (auto& send : sends)
        for (auto& m : send.fx)
            if (m.id == id)
                return &m;

    return nullptr;
}

int Patch::macroIndex (const juce::String& id) const
{
    for (size_t i = 0; i < macros.size(); ++i)
        if (macros[i].id == id)
            return static_cast<int> (i);
    return -1;
}

bool Patch::usesBuiltinSources() const
{
    // An expression object counts even when no route starts from a built-in source.
    if (hasExpression)
        return true;

    const auto& names = builtinSourceNames();
    for (auto& m : modulations)
        if (names.contains (m.from))
            return true;

    return false;
}

bool Patch::isModulated (const PatchModule& module, const juce::String& param) const
{
    for (auto& m : modulations)
        if (m.module == module.id && m.param == param)
            return true;
    return false;
}

juce::var findById (const juce::var& array, const juce::String& id)
{
    // An element without an id reads as an empty string here, so searching for an empty id finds
    // the first such element.
    if (auto* items = array.getArray())
        for (auto& item : *items)
            if (item.getProperty ("id", {}).toString() == id)
                return item;

    return {};
}

juce::var findModuleVar (const juce::var& document, const juce::String& id)
{
    auto hit = findById (document.getProperty ("modules", {}), id);
    if (! hit.isVoid())
        return hit;

    hit = findById (document.getProperty ("fx", {}), id);
    if (! hit.isVoid())
        return hit;

    if (auto* sends = document.getProperty ("sends", {}).getArray())
    {
        for (auto& send : *sends)
        {
            hit = findById (send.getProperty ("fx", {}), id);
            if (! hit.isVoid())
                return hit;
        }
    }

    return {};
}
} // namespace kt
