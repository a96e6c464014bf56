/*
 * Writes small changes into patch objects held as juce::var, which share their object when copied,
 * so an edit through a copy reaches the original. Parameters take two forms, a plain value or an
 * object with "value" and "why", and setModuleParam decides between them. applyModuleSettings
 * builds on it and records paths in the result.
 */
#include "assistant/changes/ModuleEdits.h"

namespace kt::changes
{
void setAmount (const juce::var& modulation, double amount)
{
    if (auto* object = modulation.getDynamicObject())
        object->setProperty ("amount", amount);
}

void setModuleParam (const juce::var& module, const juce::String& name, const juce::var& value,
                     const juce::String& reason)
{
    auto* object = module.getDynamicObject();
    if (object == nullptr)
        return;
    auto params = object->getProperty ("params");
    // The new object is stored in the module before it is filled; a local one alone would be lost
    // on return.
    if (! params.isObject())
    {
        params = juce::var (new juce::DynamicObject());
        object->setProperty ("params", params);
    }
    auto* paramsObject = params.getDynamicObject();
    // A new entry replaces the old one whole, so an earlier reason cannot stay beside a value it
    // was not given for.
    if (reason.isNotEmpty())
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("value", value);
        entry->setProperty ("why", reason);
        paramsObject->setProperty (name, juce::var (entry));
        return;
    }
    // The old reason survives a value written without one.
    if (auto* existing = paramsObject->getProperty (name).getDynamicObject())
    {
        existing->setProperty ("value", value);
        return;
    }
    paramsObject->setProperty (name, value);
}

juce::var makeModuleVar (const juce::String& id, const juce::String& kind)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", id);
    object->setProperty ("type", kind);
    object->setProperty ("params", juce::var (new juce::DynamicObject()));
    return juce::var (object);
}

void applyModuleSettings (ChangeResult& result, const juce::var& module, const juce::var& settings,
                          const juce::var& spoken)
{
    const auto id = module.getProperty ("id", {}).toString();
    auto* spokenObject = spoken.getDynamicObject();
    if (const auto* list = settings.getArray())
        for (const auto& entry : *list)
        {
            const auto name = entry.getProperty ("name", {}).toString();
            const auto why = entry.getProperty ("why", {}).toString();
            const auto listed = entry.getProperty ("value", {});
            const auto value = spokenObject != nullptr && spokenObject->hasProperty (name)
                                   ? spokenObject->getProperty (name)
                                   : listed;
            // A reason given for one choice does not hold for another ("soft clipping" on a
            // crusher's mode): a spoken choice keeps the setting listed, without that reason. A
            // spoken number keeps it, since the reason is about the setting's role.
            const bool otherChoice = value.isString() && listed.isString() && value.toString() != listed.toString();
            setModuleParam (module, name, value, otherChoice ? juce::String() : why);
            // Tests the listed reason, so a spoken choice that dropped its reason is still
            // reported.
            if (why.isNotEmpty())
                result.addPath (id + "." + name);
        }
    if (spokenObject == nullptr)
        return;
    for (const auto& property : spokenObject->getProperties())
    {
        const auto name = property.name.toString();
        if (name == "why")
            continue;
        // Names handled by the list above are already present, so this pass adds only what the
        // list lacked.
        if (! module.getProperty ("params", {}).getProperty (name, {}).isVoid())
            continue;
        setModuleParam (module, name, property.value, {});
        result.addPath (id + "." + name);
    }
}
} // namespace kt::changes
