/*
 * Lookups over the patch's module, cable and modulation lists, all of which change nothing. The
 * list scans go through documentArray, so a missing or non-array list simply gives no matches.
 * Whether a module counts as wired rests on connectionsFrom. The indices returned are positions in
 * "connections", so adding or removing cables makes them stale.
 */
#include "assistant/changes/Cables.h"

namespace kt::changes
{
const juce::Array<juce::var>* documentArray (const juce::var& document, const juce::String& key)
{
    // getProperty returns a temporary, but the array is reference-counted and the document still
    // holds it; the pointer is good only while the document keeps that array.
    return document.getProperty (key, {}).getArray();
}

juce::var documentElement (const juce::var& document, const juce::String& key, int index)
{
    const auto* elements = documentArray (document, key);
    return elements != nullptr && juce::isPositiveAndBelow (index, elements->size()) ? (*elements)[index] : juce::var();
}

std::vector<int> connectionsInto (const juce::var& document, const juce::String& endpoint)
{
    std::vector<int> out;
    if (const auto* cables = documentArray (document, "connections"))
        for (int i = 0; i < cables->size(); ++i)
            if ((*cables)[i].getProperty ("to", {}).toString() == endpoint)
                out.push_back (i);
    return out;
}

std::vector<int> connectionsFrom (const juce::var& document, const juce::String& moduleId)
{
    std::vector<int> out;
    if (const auto* cables = documentArray (document, "connections"))
        for (int i = 0; i < cables->size(); ++i)
        {
            const auto& cable = (*cables)[i];
            // With cables osc1 to "filter1" and osc1 to "osc2.fm", only the first counts, so an
            // oscillator that merely feeds ".fm" inputs has no output.
            if (cable.getProperty ("from", {}).toString() == moduleId
                && ! cable.getProperty ("to", {}).toString().containsChar ('.'))
                out.push_back (i);
        }
    return out;
}

bool hasNoOutput (const juce::var& document, const juce::var& module)
{
    return connectionsFrom (document, module.getProperty ("id", {}).toString()).empty();
}

std::vector<ModuleRef> findConnectedModules (const juce::var& document, const juce::String& kind)
{
    std::vector<ModuleRef> out;
    for (auto& ref : modulesOfType (document, kind))
        if (! hasNoOutput (document, ref.module))
            out.push_back (std::move (ref));
    return out;
}

bool hasConnectedModule (const juce::var& document, const juce::String& kind)
{
    return ! findConnectedModules (document, kind).empty();
}

bool isUsedAsSource (const juce::var& document, const juce::String& moduleId)
{
    // Unlike connectionsFrom, this also counts cables into named inputs such as "osc2.fm".
    for (const char* key : { "connections", "modulations" })
        if (const auto* list = documentArray (document, key))
            for (const auto& entry : *list)
                if (entry.getProperty ("from", {}).toString() == moduleId)
                    return true;
    return false;
}

bool hasFm (const juce::var& document, const juce::var& oscillator)
{
    const ModuleRef ref { oscillator, 0, -1 };
    // A depth of exactly 0.05 is not enough by itself, while a cable counts even at depth 0.
    if (paramValue (ref, "fm_depth") > 0.05)
        return true;
    return ! connectionsInto (document, oscillator.getProperty ("id", {}).toString() + ".fm").empty();
}
} // namespace kt::changes
