#include "patch/PatchMigration.h"
#include "patch/Patch.h"

#include <cmath>
#include <map>

namespace kt
{
namespace
{
bool isJsonNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

double numberOrZero (const juce::var& v) { return isJsonNumber (v) ? static_cast<double> (v) : 0.0; }

void collectIds (const juce::var& list, juce::StringArray& ids)
{
    if (auto* items = list.getArray())
        for (auto& item : *items)
            ids.add (item.getProperty ("id", {}).toString());
}

// The module object with that id and the side of the catalogue its list belongs to.
juce::var findModuleObject (const juce::var& document, const juce::String& id, int& side)
{
    auto search = [&] (const juce::var& list) -> juce::var
    {
        if (auto* items = list.getArray())
            for (auto& item : *items)
                if (item.getDynamicObject() != nullptr && item.getProperty ("id", {}).toString() == id)
                    return item;
        return {};
    };

    side = 0;
    auto hit = search (document.getProperty ("modules", {}));
    if (! hit.isVoid())
        return hit;

    side = 1;
    hit = search (document.getProperty ("fx", {}));
    if (! hit.isVoid())
        return hit;

    if (auto* sends = document.getProperty ("sends", {}).getArray())
        for (auto& send : *sends)
        {
            hit = search (send.getProperty ("fx", {}));
            if (! hit.isVoid())
                return hit;
        }

    return {};
}

// A stored parameter value: the plain value, or the "value" of its object form.
juce::var storedParam (const juce::var& module, const juce::String& name)
{
    auto value = module.getProperty ("params", {}).getProperty (name, {});
    if (value.getDynamicObject() != nullptr)
        value = value.getProperty ("value", {});
    return value;
}

bool isBipolarSource (const juce::var& document, const juce::String& source)
{
    if (source == "key" || source == "random" || source == "bend")
        return true;

    const auto module = findById (document.getProperty ("modules", {}), source);
    if (module.getDynamicObject() == nullptr)
        return false;

    const auto type = module.getProperty ("type", {}).toString();
    if (type == "lfo")
    {
        auto unipolar = storedParam (module, "unipolar");
        if (unipolar.isVoid())
        {
            if (const auto* desc = findModuleDesc ("lfo", 0))
                if (const auto index = desc->paramIndex ("unipolar"); index >= 0)
                    return desc->params[(size_t) index].defaultValue < 0.5f;
            return true;
        }
        return ! static_cast<bool> (unipolar);
    }

    static const juce::StringArray bipolarTypes { "seq", "osc", "wavetable", "noise", "sample", "string", "pipe" };
    return bipolarTypes.contains (type);
}

struct MergedPitch
{
    double semiSum = 0.0;
    double pitchSum = 0.0;
};

juce::String upToLastDot (const juce::String& text)
{
    const auto dot = text.lastIndexOfChar ('.');
    return dot < 0 ? text : text.substring (0, dot);
}
} // namespace

void renameIdReferences (juce::var& value, const juce::String& oldId, const juce::String& newId)
{
    if (auto* items = value.getArray())
    {
        for (auto& item : *items)
            renameIdReferences (item, oldId, newId);
        return;
    }

    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return;

    auto& props = object->getProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        const auto name = props.getName (i).toString();
        auto* property = props.getVarPointerAt (i);
        const bool isTarget = name == "target";

        if (property->isString() && (name == "id" || name == "from" || name == "to" || isTarget))
        {
            const auto text = property->toString();
            if (text == oldId)
            {
                *property = newId;
            }
            else if (text.startsWith (oldId + "."))
            {
                *property = newId + text.substring (oldId.length());
            }
            else if (isTarget && text.startsWith ("mod."))
            {
                auto renamed = text.replace (">" + oldId + ".", ">" + newId + ".");
                if (renamed.startsWith ("mod." + oldId + ">"))
                    renamed = "mod." + newId + renamed.substring (4 + oldId.length());
                *property = renamed;
            }
            else if (isTarget && text.contains (">" + oldId + "."))
            {
                *property = text.replace (">" + oldId + ".", ">" + newId + ".");
            }
        }
        else
        {
            renameIdReferences (*property, oldId, newId);
        }
    }
}

bool convertLegacyAmounts (const juce::var& document, const juce::String& source, juce::String& target,
                           juce::var& amount, juce::String* warning)
{
    const auto dot = target.indexOfChar ('.');
    const auto moduleId = dot < 0 ? target : target.substring (0, dot);
    const auto paramId = dot < 0 ? juce::String() : target.substring (dot + 1);

    int side = 0;
    const auto module = findModuleObject (document, moduleId, side);
    if (module.isVoid())
        return false;
    const auto* desc = findModuleDesc (module.getProperty ("type", {}).toString(), side);
    if (desc == nullptr)
        return false;
    const auto index = desc->paramIndex (paramId);
    if (index < 0)
        return false;
    const auto& param = desc->params[(size_t) index];

    if (paramId == "semi" && param.whole && desc->paramIndex ("pitch") >= 0)
    {
        target = moduleId + ".pitch";
        return true;
    }

    if (! isJsonNumber (amount) || param.scale != 1 || ! (param.logOffset > 0.0f))
        return false;

    const auto stored = storedParam (module, paramId);
    double current = isJsonNumber (stored) ? static_cast<double> (stored) : static_cast<double> (param.defaultValue);
    const auto low = static_cast<double> (param.min);
    const auto high = static_cast<double> (param.max);
    current = juce::jlimit (low, high, current);
    const auto q = static_cast<double> (amount);
    const auto offset = static_cast<double> (param.logOffset);

    if (warning != nullptr && q != 0.0 && std::abs (q) <= 6.0)
        *warning = "modulation " + source + " -> " + target + ": " + juce::String (q, 3)
                 + " was read as milliseconds, as older patches wrote it. If this file counts in octaves, write \"format\": 3 at its top.";

    const auto hi = juce::jlimit (low, high, current + q);
    const auto lo = juce::jlimit (low, high, current - q);

    double octaves = 0.0;
    if (isBipolarSource (document, source) && hi != current + q && lo == current - q)
        octaves = -std::log2 ((lo + offset) / (current + offset));
    else
        octaves = std::log2 ((hi + offset) / (current + offset));

    amount = std::isfinite (octaves) ? octaves : 0.0;
    return true;
}

void migrateLegacyAmounts (juce::var& document, juce::StringArray* messages)
{
    std::map<juce::String, MergedPitch> merged;

    if (auto* routes = document.getProperty ("modulations", {}).getArray())
    {
        std::vector<bool> fromSemi ((size_t) routes->size(), false);

        for (int i = 0; i < routes->size(); ++i)
        {
            auto& route = routes->getReference (i);
            auto* object = route.getDynamicObject();
            if (object == nullptr || ! object->getProperty ("to").isString())
                continue;

            auto to = object->getProperty ("to").toString();
            fromSemi[(size_t) i] = to.endsWith (".semi");
            const auto from = object->getProperty ("from").toString();
            auto amount = object->getProperty ("amount");
            juce::String warning;

            if (convertLegacyAmounts (document, from, to, amount, &warning))
            {
                if (messages != nullptr && warning.isNotEmpty())
                    messages->add (warning);
                object->setProperty ("to", to);
                object->setProperty ("amount", amount);
            }
        }

        for (int i = 0; i < routes->size(); ++i)
        {
            for (int j = routes->size() - 1; j > i; --j)
            {
                auto* a = routes->getReference (i).getDynamicObject();
                auto* b = routes->getReference (j).getDynamicObject();
                if (a == nullptr || b == nullptr)
                    continue;

                const auto toA = a->getProperty ("to");
                const auto fromA = a->getProperty ("from");
                if (! toA.isString() || ! toA.toString().endsWith (".pitch") || ! fromA.isString())
                    continue;
                if (! b->getProperty ("to").isString() || b->getProperty ("to").toString() != toA.toString())
                    continue;
                if (! b->getProperty ("from").isString() || b->getProperty ("from").toString() != fromA.toString())
                    continue;

                const auto amountA = numberOrZero (a->getProperty ("amount"));
                const auto amountB = numberOrZero (b->getProperty ("amount"));
                if (fromSemi[(size_t) i] != fromSemi[(size_t) j])
                {
                    auto& record = merged[fromA.toString() + ">" + upToLastDot (toA.toString())];
                    record.semiSum += fromSemi[(size_t) i] ? amountA : amountB;
                    record.pitchSum += fromSemi[(size_t) i] ? amountB : amountA;
                }

                a->setProperty ("amount", amountA + amountB);
                routes->remove (j);
                fromSemi.erase (fromSemi.begin() + j);
            }
        }
    }

    if (auto* directions = document.getProperty ("bank", {}).getProperty ("directions", {}).getArray())
    {
        for (auto& direction : *directions)
        {
            auto* changes = direction.getProperty ("changes", {}).getArray();
            if (changes == nullptr)
                continue;

            for (auto& change : *changes)
            {
                auto* object = change.getDynamicObject();
                if (object == nullptr)
                    continue;
                const auto target = object->getProperty ("target").toString();
                if (! object->getProperty ("target").isString() || ! target.startsWith ("mod.") || ! target.containsChar ('>'))
                    continue;

                const auto arrow = target.indexOfChar ('>');
                const auto source = target.substring (4, arrow);
                auto route = target.substring (arrow + 1);
                auto to = object->getProperty ("to");

                const auto found = merged.find (source + ">" + upToLastDot (route));
                if (found != merged.end() && isJsonNumber (to))
                {
                    if (route.endsWith (".semi"))
                        to = static_cast<double> (to) + found->second.pitchSum;
                    else if (route.endsWith (".pitch"))
                        to = static_cast<double> (to) + found->second.semiSum;
                    object->setProperty ("to", to);
                }

                if (convertLegacyAmounts (document, source, route, to, nullptr))
                {
                    object->setProperty ("target", target.substring (0, arrow + 1) + route);
                    object->setProperty ("to", to);
                }
            }
        }
    }
}

void migratePatch (juce::var& document, juce::StringArray* messages)
{
    auto* object = document.getDynamicObject();
    if (object == nullptr)
        return;

    int format = 1;
    if (object->hasProperty ("format"))
    {
        const auto value = object->getProperty ("format");
        if (! isJsonNumber (value))
            return;
        const auto number = static_cast<double> (value);
        if (number != std::trunc (number) || number < 1.0 || number > 3.0)
            return;
        format = static_cast<int> (number);
    }

    if (format == 1)
    {
        juce::StringArray ids;
        collectIds (document.getProperty ("modules", {}), ids);
        collectIds (document.getProperty ("macros", {}), ids);
        collectIds (document.getProperty ("sends", {}), ids);
        collectIds (document.getProperty ("fx", {}), ids);
        if (auto* sends = document.getProperty ("sends", {}).getArray())
            for (auto& send : *sends)
                collectIds (send.getProperty ("fx", {}), ids);

        for (auto reserved : { "aftertouch", "expression", "breath", "bend" })
        {
            if (! ids.contains (reserved))
                continue;
            juce::String renamed;
            for (int n = 1;; ++n)
            {
                renamed = juce::String (reserved) + "_" + juce::String (n);
                if (! ids.contains (renamed))
                    break;
            }
            ids.add (renamed);
            renameIdReferences (document, reserved, renamed);
        }
    }

    if (format <= 2)
        migrateLegacyAmounts (document, messages);

    auto upgraded = new juce::DynamicObject();
    upgraded->setProperty ("format", 3);
    auto& props = object->getProperties();
    for (int i = 0; i < props.size(); ++i)
        if (props.getName (i) != juce::Identifier ("format"))
            upgraded->setProperty (props.getName (i), props.getValueAt (i));

    document = juce::var (upgraded);
}
} // namespace kt
