/*
 * Flattens the patch document into module references and reads settings through them. One walk,
 * allModules, feeds the lookups by type and by id, so its order decides which match comes first.
 * Parameter readers look at the stored value before they turn to the catalogue's descriptor, which
 * is found by the module's type and side together. Nothing is cached: each call walks the document
 * again, and a list taken earlier does not show modules added since.
 */
#include "assistant/commands/DocumentQueries.h"

#include <set>

namespace kt::commands
{
namespace
{
// A missing or non-array value adds nothing, so callers pass optional properties unchecked.
// Elements are not tested here, so isValid() can still be false for one that is no object.
void appendModules (std::vector<ModuleRef>& out, const juce::var& array, int side, int send)
{
    if (const auto* elements = array.getArray())
        for (const auto& m : *elements)
            out.push_back ({ m, side, send });
}

void appendIds (juce::StringArray& ids, const juce::var& array)
{
    if (const auto* elements = array.getArray())
        for (const auto& e : *elements)
            ids.add (e.getProperty ("id", {}).toString());
}

juce::String typeOf (const ModuleRef& ref)
{
    return ref.module.getProperty ("type", {}).toString();
}
} // namespace

std::vector<ModuleRef> allModules (const juce::var& document)
{
    std::vector<ModuleRef> out;
    appendModules (out, document.getProperty ("modules", {}), 0, -1);
    appendModules (out, document.getProperty ("fx", {}), 1, -1);
    // The index counts every send, with or without effects: if the first send has no "fx", an
    // effect in the second still gets send 1.
    if (const auto* sends = document.getProperty ("sends", {}).getArray())
        for (int i = 0; i < sends->size(); ++i)
            appendModules (out, (*sends)[i].getProperty ("fx", {}), 1, i);
    return out;
}

std::vector<ModuleRef> modulesOfType (const juce::var& document, const juce::String& type)
{
    std::vector<ModuleRef> out;
    // The temporary list lives until the loop ends, so its elements can be moved out.
    for (auto& ref : allModules (document))
        if (typeOf (ref) == type)
            out.push_back (std::move (ref));
    return out;
}

bool hasModuleOfType (const juce::var& document, const juce::String& type)
{
    return ! modulesOfType (document, type).empty();
}

ModuleRef findModule (const juce::var& document, const juce::String& id)
{
    for (auto& ref : allModules (document))
        if (ref.module.getProperty ("id", {}).toString() == id)
            return ref;
    return {};
}

juce::StringArray moduleIds (const juce::var& document)
{
    juce::StringArray ids;
    for (const auto& ref : allModules (document))
        ids.add (ref.module.getProperty ("id", {}).toString());
    // Macros and sends share the id space with modules, so freeModuleId must see their ids too.
    appendIds (ids, document.getProperty ("macros", {}));
    appendIds (ids, document.getProperty ("sends", {}));
    return ids;
}

juce::String freeModuleId (const juce::var& document, const juce::String& base)
{
    const auto ids = moduleIds (document);
    const std::set<juce::String> used (ids.begin(), ids.end());
    // Gaps are filled: with "lfo1" and "lfo3" taken, "lfo" gives "lfo2". The set is finite, so the
    // loop ends.
    for (int n = 1;; ++n)
    {
        auto candidate = base + juce::String (n);
        if (used.find (candidate) == used.end())
            return candidate;
    }
}

const ParamDesc* findParamDesc (const juce::String& type, const juce::String& param, int side)
{
    const auto* desc = findModuleDesc (type, side);
    if (desc == nullptr)
        return nullptr;
    const int index = desc->paramIndex (param);
    return index >= 0 ? &desc->params[(size_t) index] : nullptr;
}

juce::var moduleParam (const juce::var& module, const juce::String& param)
{
    // juce::Identifier must not be built from an empty string.
    if (param.isEmpty())
        return {};
    const auto* params = module.getProperty ("params", {}).getDynamicObject();
    if (params == nullptr)
        return {};
    const auto stored = params->getProperty (juce::Identifier (param));
    if (stored.isObject())
        return stored.getProperty ("value", {});
    return stored;
}

double paramValue (const ModuleRef& ref, const juce::String& param)
{
    const auto stored = moduleParam (ref.module, param);
    // A stored value that isNumber rejects is treated as unset and gives way to the default.
    if (isNumber (stored))
        return (double) stored;
    if (const auto* desc = findParamDesc (typeOf (ref), param, ref.side))
        return (double) desc->defaultValue;
    return 0.0;
}

juce::String paramValueText (const ModuleRef& ref, const juce::String& param)
{
    const auto stored = moduleParam (ref.module, param);
    const bool isStored = ! stored.isVoid() && ! stored.isUndefined();
    const auto* desc = findParamDesc (typeOf (ref), param, ref.side);
    // A parameter unknown to the catalogue still gives its stored text, and is empty only when
    // nothing is stored.
    if (desc == nullptr)
        return isStored ? stored.toString() : juce::String();
    if (desc->kind == Toggle)
    {
        // Going through bool gives one spelling, so a stored 1 reads "true", not "1". The default
        // is a float, split at 0.5.
        const bool on = isStored ? (bool) stored : desc->defaultValue >= 0.5f;
        return on ? "true" : "false";
    }
    if (isStored)
        return stored.toString();
    if (desc->kind == Choice)
    {
        // A choice's default is kept as an index: 2.0 picks the third choice, and an index out of
        // range gives empty text.
        const int index = juce::roundToInt (desc->defaultValue);
        return juce::isPositiveAndBelow (index, desc->choices.size()) ? desc->choices[index] : juce::String();
    }
    return {};
}

juce::String modulationKey (const juce::String& source, const juce::String& target)
{
    return "mod." + source + ">" + target;
}

double macroOffset (const juce::var& document, const juce::String& target)
{
    double sum = 0.0;
    const auto* macros = document.getProperty ("macros", {}).getArray();
    const auto* modulations = document.getProperty ("modulations", {}).getArray();
    if (macros == nullptr || modulations == nullptr)
        return 0.0;
    // Routes add up without a clamp: a macro at 0.5 with amount 0.4 and one at 1.0 with amount
    // -0.1 give 0.1. Routes from anything but a macro add nothing.
    for (const auto& route : *modulations)
        if (route.getProperty ("to", {}).toString() == target)
            for (const auto& macro : *macros)
                if (macro.getProperty ("id", {}).toString() == route.getProperty ("from", {}).toString())
                    sum += (double) macro.getProperty ("value", 0.0) * (double) route.getProperty ("amount", 0.0);
    return sum;
}

double paramSpan (const ParamDesc& desc, SpanMode mode, double amount)
{
    const double span = desc.span();
    const double sign = amount < 0.0 ? -1.0 : 1.0;
    const bool logarithmic = desc.scale == 1;
    // With a linear span of 100, quarterUnlessLog turns -3 into -25, scaled turns 0.1 into 10, and
    // limited turns 150 into 30 but keeps 100. The quarter cases use only the amount's sign.
    switch (mode)
    {
        case SpanMode::quarterUnlessLog:
            return logarithmic ? amount : 0.25 * span * sign;
        case SpanMode::quarterIfLog:
            return logarithmic ? 0.25 * span * sign : amount;
        case SpanMode::scaled:
            return span * amount;
        case SpanMode::limited:
            return std::abs (amount) > span ? 0.3 * span * sign : amount;
    }
    return amount;
}

juce::String withArticle (const juce::String& word)
{
    // Only lower-case vowels count, hence the separate tests for "EQ" and "LFO"; "uni" and "use"
    // begin with a consonant sound.
    const bool vowel = word.isNotEmpty() && juce::String ("aeiou").containsChar (word[0]);
    const bool an = (vowel && ! word.startsWith ("uni") && ! word.startsWith ("use")) || word.startsWith ("EQ")
                    || word.startsWith ("LFO");
    return (an ? "an " : "a ") + word;
}

bool isModulatorOrPlayer (const ModuleRef& ref)
{
    const auto* desc = findModuleDesc (typeOf (ref), ref.side);
    return desc != nullptr && (desc->role == "modulator" || desc->role == "player");
}

bool isVoiceModulationTarget (const ModuleRef& ref, const juce::String& param)
{
    // findVoiceModuleDesc takes no side, so effects must be turned away before the lookup by type.
    if (ref.side != 0)
        return false;
    const auto type = typeOf (ref);
    const auto* kind = findVoiceModuleDesc (type);
    const auto* desc = findParamDesc (type, param, 0);
    return kind != nullptr && desc != nullptr && isModulatableParam (*kind, *desc, ModulationReach::anyNumber);
}

std::vector<ModuleRef> trackingResonators (const juce::var& document)
{
    std::vector<ModuleRef> out;
    // Both tests exclude on a match, so a kind without "track" or "model", whose text is empty,
    // stays in. An unset "track" switch is judged by its default.
    for (const char* type : { "comb", "string", "pipe", "resonator" })
        for (auto& ref : modulesOfType (document, type))
            if (paramValueText (ref, "track") != "false" && ! paramValueText (ref, "model").endsWith ("_body"))
                out.push_back (std::move (ref));
    return out;
}
} // namespace kt::commands

namespace kt
{
// This is also the form macroOffset compares with a route's "to".
juce::String paramKey (const commands::ParamRef& ref)
{
    return ref.module.getProperty ("id", {}).toString() + "." + ref.param;
}
} // namespace kt
