#include "assistant/changes/RouteEdits.h"

#include "patch/PatchEdits.h"

#include <cmath>

namespace kt
{
bool isModulatableParam (const ModuleDesc& kind, const ParamDesc& param)
{
    if (param.kind != Number && param.kind != Frequency)
        return false;
    const auto& id = param.id;
    auto endsInDigits = [&] { return id.isNotEmpty() && juce::CharacterFunctions::isDigit (id.getLastCharacter()); };
    if (kind.type == "arp")
        return false;
    if (kind.type == "seq" && id.startsWith ("step") && endsInDigits())
        return false;
    if (kind.type == "shapes" && endsInDigits())
        return false;
    if (kind.type == "sample" && (id == "start" || id == "end"))
        return false;
    if (kind.type == "multiband" && (id.endsWith ("_split") || id.endsWith ("_above") || id.endsWith ("_below")))
        return false;
    return true;
}

void setModulation (juce::var& document, const juce::String& source, const juce::String& moduleId,
                    const juce::String& param, double amount)
{
    auto* routes = getOrCreateArray (document, "modulations");
    if (routes == nullptr)
        return;
    const auto to = moduleId + "." + param;
    for (const auto& route : *routes)
        if (route.getProperty ("from", {}).toString() == source && route.getProperty ("to", {}).toString() == to)
            return;
    auto* route = new juce::DynamicObject();
    route->setProperty ("from", source);
    route->setProperty ("to", to);
    route->setProperty ("amount", std::round (amount * 1000.0) / 1000.0);
    routes->add (juce::var (route));
}
} // namespace kt

namespace kt::commands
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
    if (text == "-0")
        text = "0";
    return text;
}

double roundHalfAway (double value)
{
    return value < 0.0 ? -std::floor (-value + 0.5) : std::floor (value + 0.5);
}

int indexOfObject (const juce::Array<juce::var>& list, const juce::var& element)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].getDynamicObject() != nullptr && list[i].getDynamicObject() == element.getDynamicObject())
            return i;
    return -1;
}
} // namespace kt::commands
