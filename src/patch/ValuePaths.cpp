/*
 * Reads and edits patch values named by text paths such as "voice.drift" or
 * "mod.lfo1>filter1.cutoff". A path is split at its first dot, the head selects the section, and a
 * head that matches no section is taken as a module id with a parameter after it. applyDirection
 * works on a deep copy: it first turns macro changes into parameter changes, then applies the list
 * in order, each change starting from the value the earlier ones left. A change that cannot be
 * applied adds a message and is skipped, and the rest still go through.
 */
#include "patch/ValuePaths.h"
#include "patch/SpokenValues.h"
#include "patch/JsonWriter.h"
#include "patch/Patch.h"

#include <cmath>

namespace kt
{
namespace
{
// Booleans and numeric text do not count, though juce::var would convert either to a number.
bool isJsonNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

double roundTo3 (double v) { return std::round (v * 1000.0) / 1000.0; }

// Void for an empty key, tested before an Identifier is built because JUCE does not allow an empty
// one, and void when the var holds no object.
juce::var getKey (const juce::var& object, const juce::String& key)
{
    if (key.isEmpty() || object.getDynamicObject() == nullptr)
        return {};
    return object.getProperty (juce::Identifier (key), {});
}

// Only the first separator splits, so later ones stay in the tail: "mod.lfo1>filter1.cutoff" at
// '.' gives "mod" and "lfo1>filter1.cutoff". Without a separator the whole text is the head and
// the tail is empty.
void splitFirst (const juce::String& text, juce::juce_wchar separator, juce::String& head, juce::String& tail)
{
    const auto at = text.indexOfChar (separator);
    head = at < 0 ? text : text.substring (0, at);
    tail = at < 0 ? juce::String() : text.substring (at + 1);
}

// The module object of that id (modules, then fx, then each send's fx), with its side.
juce::var moduleById (const juce::var& document, const juce::String& id, int& side)
{
    // Side 1 covers every id not found in "modules", even one found nowhere, so the side alone
    // does not show that the module exists.
    side = findById (document.getProperty ("modules", {}), id).isVoid() ? 1 : 0;
    return findModuleVar (document, id);
}

// A parameter's stored value: plain, or the "value" of its object form.
juce::var storedValue (const juce::var& module, const juce::String& param)
{
    auto value = getKey (module.getProperty ("params", {}), param);
    if (value.getDynamicObject() != nullptr)
        value = value.getProperty ("value", {});
    return value;
}

// With several routes between the same pair, the first in the list wins. The returned var shares
// the route's object, so a write through it changes the document it came from.
juce::var firstModulation (const juce::var& document, const juce::String& source, const juce::String& target)
{
    if (auto* routes = document.getProperty ("modulations", {}).getArray())
        for (auto& route : *routes)
            if (route.getProperty ("from", {}).toString() == source && route.getProperty ("to", {}).toString() == target)
                return route;
    return {};
}

// A row is both the permission to set a key and its range; defaultValue is where a move starts
// when the patch stores no number.
struct Setting
{
    const char* key;
    double defaultValue, min, max;
};

// "mode" is not a row because it is text; applyDirection handles it separately.
const Setting voiceSettings[] = {
    { "polyphony", 8, 1, 16 }, { "glide_ms", 0, 0, 2000 }, { "bend_range", 2, 0, 24 }, { "spread", 0, 0, 1 }, { "drift", 0, 0, 25 },
};

const Setting sendSettings[] = {
    { "level_db", 0, -60, 12 }, { "duck", 0, 0, 1 }, { "duck_release_ms", 150, 10, 2000 },
};

// The array is taken by reference so that its length is deduced; the result points into the table,
// or is null for a key it does not list.
template <size_t N>
const Setting* findSetting (const Setting (&table)[N], const juce::String& key)
{
    for (auto& s : table)
        if (key == s.key)
            return &s;
    return nullptr;
}

// Edits the copy in place, through the objects its vars share. A failed check adds one message and
// returns with the parameter's value untouched.
void applyModuleParam (juce::var& copy, const juce::String& path, const juce::var& value, juce::StringArray& messages, float fraction)
{
    juce::String moduleId, paramId;
    splitFirst (path, '.', moduleId, paramId);
    int side = 0;
    auto module = path.containsChar ('.') ? moduleById (copy, moduleId, side) : juce::var();
    if (module.getDynamicObject() == nullptr)
    {
        messages.add (path + ": no module, effect or setting with this name.");
        return;
    }

    // The side selects the catalogue along with the type; an unknown type and an unknown parameter
    // both end as index -1.
    const auto* desc = findModuleDesc (module.getProperty ("type", {}).toString(), side);
    const auto index = desc != nullptr ? desc->paramIndex (paramId) : -1;
    if (index < 0)
    {
        messages.add (path + ": no such parameter.");
        return;
    }
    const auto& param = desc->params[(size_t) index];

    // A module may come without "params"; the object has to exist before a value can be stored in
    // it.
    if (module.getProperty ("params", {}).getDynamicObject() == nullptr)
        module.getDynamicObject()->setProperty ("params", juce::var (new juce::DynamicObject()));
    auto* params = module.getProperty ("params", {}).getDynamicObject();
    const juce::Identifier name (paramId);
    const auto slot = params->getProperty (name);
    const bool objectForm = slot.getDynamicObject() != nullptr;
    const auto current = objectForm ? slot.getProperty ("value", {}) : slot;

    juce::var result;
    if (param.kind == Number || param.kind == Frequency)
    {
        if (! isJsonNumber (value))
        {
            messages.add (path + ": expected a number.");
            return;
        }
        const auto base = isJsonNumber (current) ? static_cast<double> (current) : static_cast<double> (param.defaultValue);
        const auto target = static_cast<double> (value);
        double v = 0.0;
        // Frequencies move by equal ratios: from 200 toward 800, fraction 0.5 gives 200 * 4^0.5 =
        // 400, where the linear form would give 500. The ratio needs both ends above zero, so
        // other cases fall back to linear.
        if (param.kind == Frequency && base > 0.0 && target > 0.0)
            v = base * std::pow (target / base, static_cast<double> (fraction));
        else
            v = base + (target - base) * static_cast<double> (fraction);
        v = juce::jlimit (static_cast<double> (param.min), static_cast<double> (param.max), v);
        // These two take whole numbers only, so a partial move such as 1.5 is rounded to 2.
        if (paramId == "octave" || paramId == "unison")
            v = std::round (v);
        result = roundTo3 (v);
    }
    else
    {
        const bool valid = param.kind == Choice ? (value.isString() && param.choices.contains (value.toString())) : value.isBool();
        if (! valid)
        {
            messages.add (path + ": " + toJsonLine (value) + " is not a valid value.");
            return;
        }
        // Choices and switches have no values in between: below half the old value stays, from 0.5
        // up the new one replaces it whole.
        if (fraction < 0.5f)
            return;
        result = value;
    }

    // Writing inside the object form keeps its other properties; replacing the slot with a bare
    // value would lose them.
    if (objectForm)
        slot.getDynamicObject()->setProperty ("value", result);
    else
        params->setProperty (name, result);
}
} // namespace

bool isModuleParamPath (const juce::String& path)
{
    // Judges the text alone: a dotted path counts even if the patch has no such module.
    if (! path.containsChar ('.'))
        return false;
    const auto first = path.upToFirstOccurrenceOf (".", false, false);
    return first != "voice" && first != "macro" && first != "send" && first != "mod";
}

juce::var readPatchValue (const juce::var& document, const juce::String& path)
{
    if (path == "master_gain_db" || path == "mono_below_hz")
        return getKey (document, path);

    juce::String first, rest;
    splitFirst (path, '.', first, rest);

    if (first == "voice")
        return getKey (document.getProperty ("voice", {}), rest);

    if (first == "macro")
        return getKey (findById (document.getProperty ("macros", {}), rest), "value");

    if (first == "send")
    {
        juce::String sendId, key;
        splitFirst (rest, '.', sendId, key);
        return getKey (findById (document.getProperty ("sends", {}), sendId), key);
    }

    if (first == "mod")
    {
        if (! rest.containsChar ('>'))
            return {};
        juce::String source, target;
        splitFirst (rest, '>', source, target);
        return getKey (firstModulation (document, source, target), "amount");
    }

    // A path without a dot arrives here with an empty rest, which getKey answers with void.
    return storedValue (findModuleVar (document, first), rest);
}

void setNumberAtPath (const juce::var& object, const juce::String& key, const juce::var& target, const juce::String& label,
                      juce::StringArray& messages, double defaultValue, double min, double max, double fraction)
{
    auto* o = object.getDynamicObject();
    if (o == nullptr)
    {
        messages.add (label + ": not found in the patch.");
        return;
    }
    if (! isJsonNumber (target))
    {
        messages.add (label + ": expected a number.");
        return;
    }

    const juce::Identifier name (key);
    const auto stored = o->getProperty (name);
    // A missing or non-numeric value counts as the default: with default 8, target 16 and fraction
    // 0.3 the result is 10.4.
    const auto current = isJsonNumber (stored) ? static_cast<double> (stored) : defaultValue;
    auto v = current + (static_cast<double> (target) - current) * fraction;
    // The limits apply to the blended value, not to the target: from 0 toward 40 with max 12,
    // fraction 0.25 gives 10, while 0.5 gives 20, cut to 12.
    v = v < min ? min : std::min (v, max);
    o->setProperty (name, roundTo3 (v));
}

BankDirection expandMacroChanges (const juce::var& document, const BankDirection& direction)
{
    BankDirection result;
    result.name = direction.name;
    result.why = direction.why;
    result.phrases = direction.phrases;

    // Targets the direction sets directly; these win over anything a macro would do to the same
    // parameter.
    juce::StringArray explicitTargets;
    for (auto& change : direction.changes)
        if (! change.target.startsWith ("macro."))
            explicitTargets.add (change.target);

    // Parallel lists, one entry per target, so that several macros reaching one parameter add up
    // to a single change.
    juce::StringArray computedTargets;
    std::vector<double> computedValues;

    for (auto& change : direction.changes)
    {
        // Changes that cannot be expanded pass through as they are, here and below, so
        // applyDirection still handles or reports them. An expanded macro change is dropped, so
        // the macro's own stored value does not move.
        if (! change.target.startsWith ("macro.") || ! isJsonNumber (change.value))
        {
            result.changes.push_back (change);
            continue;
        }

        const auto macroId = change.target.fromFirstOccurrenceOf (".", false, false);
        const auto macro = findById (document.getProperty ("macros", {}), macroId);
        auto* routes = document.getProperty ("modulations", {}).getArray();
        if (macro.getDynamicObject() == nullptr || routes == nullptr)
        {
            result.changes.push_back (change);
            continue;
        }

        const auto macroValue = macro.getProperty ("value", {});
        // The shift counts from where the macro stands, or 0.5 if it stores no number: moving it
        // from 0.5 to 0.8 is a delta of 0.3, and a route amount of 0.5 passes on 0.15.
        const auto delta = static_cast<double> (change.value) - (isJsonNumber (macroValue) ? static_cast<double> (macroValue) : 0.5);

        for (auto& route : *routes)
        {
            const auto amount = route.getProperty ("amount", {});
            if (route.getProperty ("from", {}).toString() != macroId || ! isJsonNumber (amount))
                continue;

            const auto to = route.getProperty ("to", {}).toString();
            if (explicitTargets.contains (to))
                continue;

            juce::String moduleId, paramId;
            splitFirst (to, '.', moduleId, paramId);
            int side = 0;
            const auto module = moduleById (document, moduleId, side);
            const auto* desc = findModuleDesc (module.getProperty ("type", {}).toString(), side);
            const auto index = desc != nullptr ? desc->paramIndex (paramId) : -1;
            if (index < 0)
                continue;
            const auto& param = desc->params[(size_t) index];
            if (param.kind != Number && param.kind != Frequency)
                continue;

            // A target already computed continues from that result; starting again from the stored
            // value would discard the earlier macro's share.
            const auto known = computedTargets.indexOf (to);
            double base = param.defaultValue;
            if (known >= 0)
                base = computedValues[(size_t) known];
            else if (const auto stored = storedValue (module, paramId); isJsonNumber (stored))
                base = static_cast<double> (stored);

            const auto v = param.shifted (base, delta * static_cast<double> (amount));
            if (known >= 0)
                computedValues[(size_t) known] = v;
            else
            {
                computedTargets.add (to);
                computedValues.push_back (v);
            }
        }
    }

    // Rounded only here, so accumulated shifts do not gather rounding errors. These are full
    // targets; the fraction is applied later, in applyDirection.
    for (int i = 0; i < computedTargets.size(); ++i)
        result.changes.push_back ({ computedTargets[i], roundTo3 (computedValues[(size_t) i]) });

    return result;
}

juce::var applyDirection (const juce::var& document, const BankDirection& direction, juce::StringArray& messages, float fraction)
{
    // Copying a var shares its objects, so the round trip through JSON text is what keeps the
    // caller's document unchanged.
    auto copy = juce::JSON::parse (toJsonText (document));
    if (copy.getDynamicObject() == nullptr)
    {
        messages.add ("Not a patch.");
        return document;
    }

    // Expanded before any change is applied, so macro shifts are measured from the patch's
    // starting values.
    const auto expanded = expandMacroChanges (copy, direction);
    const auto f = static_cast<double> (fraction);

    for (auto& change : expanded.changes)
    {
        const auto& path = change.target;
        const auto& value = change.value;
        juce::String first, rest;
        splitFirst (path, '.', first, rest);

        if (path == "master_gain_db")
        {
            setNumberAtPath (copy, "master_gain_db", value, path, messages, 0, -24, 12, f);
        }
        else if (first == "voice")
        {
            if (copy.getProperty ("voice", {}).getDynamicObject() == nullptr)
                copy.getDynamicObject()->setProperty ("voice", juce::var (new juce::DynamicObject()));
            // Shares the object inside the copy, so writes through it land in the copy.
            const auto voice = copy.getProperty ("voice", {});

            if (rest == "mode")
            {
                // The mode is checked at any fraction, so a wrong one is reported even when the
                // fraction is too small to switch.
                const auto mode = value.toString();
                if (mode == "poly" || mode == "mono" || mode == "legato")
                {
                    if (fraction >= 0.5f)
                        voice.getDynamicObject()->setProperty ("mode", value);
                }
                else
                    messages.add (path + ": expected poly, mono or legato.");
            }
            else if (const auto* setting = findSetting (voiceSettings, rest))
            {
                // An unchanged message count shows that the value was written; only then is
                // polyphony made whole, for example 10.4 to 10.
                const auto before = messages.size();
                setNumberAtPath (voice, rest, value, path, messages, setting->defaultValue, setting->min, setting->max, f);
                if (rest == "polyphony" && messages.size() == before)
                    voice.getDynamicObject()->setProperty ("polyphony", std::round (static_cast<double> (voice.getProperty ("polyphony", 8))));
            }
            else
                messages.add (path + ": unknown voice setting.");
        }
        else if (first == "macro")
        {
            // An unknown id gives a var without an object, which setNumberAtPath reports as not
            // found.
            setNumberAtPath (findById (copy.getProperty ("macros", {}), rest), "value", value, path, messages, 0.5, 0, 1, f);
        }
        else if (first == "send")
        {
            juce::String sendId, key;
            splitFirst (rest, '.', sendId, key);
            if (const auto* setting = findSetting (sendSettings, key))
                setNumberAtPath (findById (copy.getProperty ("sends", {}), sendId), key, value, path, messages,
                                 setting->defaultValue, setting->min, setting->max, f);
            else
                messages.add (path + ": unknown send setting.");
        }
        else if (first == "mod")
        {
            juce::String source, target;
            splitFirst (rest, '>', source, target);
            const auto route = firstModulation (copy, source, target);
            if (route.getDynamicObject() != nullptr)
                setNumberAtPath (route, "amount", value, path, messages, 0, -1000000, 1000000, f);
            else
                messages.add (path + ": no modulation from \"" + source + "\" to \"" + target + "\".");
        }
        else
        {
            // Also takes unknown names without a dot, which end in a message.
            applyModuleParam (copy, path, value, messages, fraction);
        }
    }

    // Runs after the loop, so it works on the values that all the changes have left.
    resolveSpokenValues (copy);
    return copy;
}
} // namespace kt
