/*
 * Holds the playing patch in two forms, a model and a JSON document, and keeps them in step
 * through each live edit. An edit finds its target in both forms, changes them together and then
 * counts itself, which also marks the patch edited. The version as loaded is kept apart: it
 * supplies the values to go back to and is what the change test compares with. install() replaces
 * the playing patch but leaves that version, the origin and the edited mark to its callers.
 */
#include "plugin/PatchSession.h"
#include "dsp/blocks/BuiltinSamples.h"
#include "dsp/blocks/Wavetable.h"
#include "dsp/import/AudioImport.h"

#include <charconv>
#include <cmath>

namespace kt
{
namespace
{
// Bounds the parameter indices used below by both the description's list and maxModuleParams. A
// module without a description counts as having none.
int paramCount (const PatchModule& m)
{
    return m.desc != nullptr ? juce::jmin ((int) m.desc->params.size(), maxModuleParams) : 0;
}

int roundedIndex (float value)
{
    // NaN and infinity give -1, and the limit keeps the cast within the range of int. 2.6 becomes
    // 3.
    if (! std::isfinite (value))
        return -1;
    return (int) std::lround (juce::jlimit (-1.0e6f, 1.0e6f, value));
}

// The double that prints as the float's shortest decimal form (3.2f becomes 3.2, not 3.2000000477).
double asShortestDouble (float value)
{
    char buffer[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same float;
    // reading those digits as a double gives the tidy value. No terminator is written, so the end
    // pointer marks where the text stops.
    const auto written = std::to_chars (buffer, buffer + sizeof (buffer), value);
    if (written.ec != std::errc())
        return (double) value;
    double result = (double) value;
    std::from_chars (buffer, written.ptr, result);
    return result;
}

// The document's form of a value: a choice label, a boolean, a whole number or a double.
juce::var documentValue (const ParamDesc& p, float v)
{
    // The index is limited to the list, so a value that is not finite (index -1) stores the first
    // label. A choice parameter without labels is stored as a number.
    if (p.kind == Choice && ! p.choices.isEmpty())
        return p.choices[juce::jlimit (0, p.choices.size() - 1, roundedIndex (v))];
    if (p.kind == Toggle)
        return v >= 0.5f;
    const double whole = std::round ((double) v);
    // A value within 0.0001 of a whole number is stored as that number: 2.00005 becomes 2, while
    // 2.5 stays a double.
    if (std::abs ((double) v - whole) <= 1.0e-4)
        return juce::var ((juce::int64) whole);
    return asShortestDouble (v);
}

double roundedToThousandths (float amount)
{
    return std::round ((double) amount * 1000.0) / 1000.0;
}

// The patch text without node positions, which do not count as a change.
juce::String comparablePatch (const juce::String& text)
{
    // Parsing makes a separate document, so removing positions from it cannot touch the one the
    // text came from.
    auto document = juce::JSON::parse (text);
    if (auto* modules = document.getProperty ("modules", {}).getArray())
        for (auto& m : *modules)
            if (auto* object = m.getDynamicObject())
                object->removeProperty ("pos");
    if (auto* expression = document.getProperty ("expression", {}).getDynamicObject())
        expression->removeProperty ("pos");
    return juce::JSON::toString (document, true);
}
} // namespace

void PatchSession::install (PatchState& state, const juce::StringArray& readingWarnings, const juce::String& keptNotice)
{
    // The swap hands the previous document back to the caller in state. The model is moved and not
    // swapped, so state holds no complete patch afterwards.
    std::swap (playing.document, state.document);
    playing.patch = std::move (state.patch);
    playing.loaded = state.loaded;

    noticeList.clear();
    failedLoad = false;
    if (keptNotice.isNotEmpty())
        noticeList.add (keptNotice);
    // Assigned before the import errors are added, because it replaces the whole list.
    warningList = readingWarnings;
    // A sample file that could not be imported leaves its module silent: say why.
    for (const auto& module : playing.patch.modules)
        if (module.file.isNotEmpty())
            if (const auto why = lastImportError (module.file); why.isNotEmpty())
                warningList.add ("Module " + module.id + " cannot play " + module.file.fromLastOccurrenceOf ("/", false, false) + ": " + why);
    ++installs;
}

void PatchSession::setParameterValue (const ParamTarget& target, int index, float value)
{
    if (auto* m = findModule (playing, target))
    {
        if (index == 0 && m->type == "wavetable")
            dsp::buildWavetable (roundedIndex (value));
        else if (index == 0 && m->type == "sample")
            dsp::buildSample (roundedIndex (value));

        if (index >= 0 && index < paramCount (*m))
        {
            // The model takes the limited value as a float, while the document gets the form
            // documentValue chooses. Both come from the same v, so an out-of-range input cannot
            // set them apart.
            const auto& p = m->desc->params[(size_t) index];
            const float v = juce::jlimit (p.min, p.max, value);
            m->values[(size_t) index] = v;

            auto moduleVar = chainVar (playing.document, target);
            if (auto* object = moduleVar.getDynamicObject())
            {
                if (! object->getProperty ("params").isObject())
                    object->setProperty ("params", juce::var (new juce::DynamicObject()));
                auto* params = object->getProperty ("params").getDynamicObject();
                const auto stored = documentValue (p, v);
                const juce::Identifier key (p.id);
                // A parameter may be stored as an object with a "value" field instead of a bare
                // value. Then only that field is replaced and the object's other fields survive
                // the edit.
                if (auto* withWhy = params->getProperty (key).getDynamicObject())
                    withWhy->setProperty ("value", stored);
                else
                    params->setProperty (key, stored);
            }
        }
    }
    // Reached even when the target or index was not found, so such a call still marks the patch
    // edited.
    countLiveEdit();
}

void PatchSession::setModuleBypass (const ParamTarget& target, bool bypassed)
{
    auto* m = findModule (playing, target);
    auto moduleVar = chainVar (playing.document, target);
    if (m != nullptr && moduleVar.isObject() && m->type != "output")
    {
        m->bypass = bypassed;
        if (auto* object = moduleVar.getDynamicObject())
        {
            // The document states a bypass only when it is on; switching it off removes the
            // property instead of storing false.
            if (bypassed)
                object->setProperty ("bypass", true);
            else
                object->removeProperty ("bypass");
        }
    }
    countLiveEdit();
}

void PatchSession::setModulationAmount (int index, float amount)
{
    if (index >= 0 && (size_t) index < playing.patch.modulations.size())
    {
        playing.patch.modulations[(size_t) index].amount = amount;
        // The same index is used in the model and the document, but the document's array is
        // checked against its own size. Only the stored amount is rounded: 0.12345 is kept in the
        // model and written as 0.123.
        if (auto* list = playing.document.getProperty ("modulations", {}).getArray())
            if (index < list->size())
                if (auto* object = list->getReference (index).getDynamicObject())
                    object->setProperty ("amount", roundedToThousandths (amount));
    }
    countLiveEdit();
}

void PatchSession::storeNodePositions (const std::map<juce::String, juce::Point<float>>& positions)
{
    // Leaving here keeps an empty map from marking the patch edited.
    if (positions.empty())
        return;
    for (auto& [id, point] : positions)
        setModulePos (playing, id, point);
    countLiveEdit();
}

void PatchSession::dropStoredNodePositions()
{
    // Positions live in both the model and the document, so both are cleared; otherwise one would
    // still hold a position the other has dropped.
    for (auto& m : playing.patch.modules)
        m.hasPos = false;
    if (auto* modules = playing.document.getProperty ("modules", {}).getArray())
        for (auto& element : *modules)
            if (auto* object = element.getDynamicObject())
                object->removeProperty ("pos");
    if (playing.patch.expressionPos)
    {
        playing.patch.expressionPos.reset();
        setExpressionPos (playing.document, false, {});
    }
}

float PatchSession::parameterValue (const ParamTarget& target, int index) const
{
    const auto* m = findModule (playing, target);
    if (m == nullptr || index < 0 || index >= paramCount (*m))
        return 0.0f;

    // The module is looked up again by id in the loaded version, and the first match wins. Outside
    // chain 0, the effects and all sends are searched together, so a module moved from one of
    // those chains to another still finds its loaded value.
    const PatchModule* loadedModule = nullptr;
    auto search = [&] (const std::vector<PatchModule>& list)
    {
        for (const auto& candidate : list)
            if (loadedModule == nullptr && candidate.id == m->id)
                loadedModule = &candidate;
    };
    if (target.chain == 0)
    {
        search (loaded.patch.modules);
    }
    else
    {
        search (loaded.patch.fx);
        for (const auto& send : loaded.patch.sends)
            search (send.fx);
    }

    // An index means the same parameter only within one module type, so a module whose type has
    // changed gets the default of its present type.
    if (loadedModule != nullptr && loadedModule->type == m->type)
        return loadedModule->values[(size_t) index];
    return m->desc->params[(size_t) index].defaultValue;
}

bool PatchSession::isChangedSinceLoad() const
{
    // The flag spares writing out and parsing both documents when nothing was edited. Past it the
    // texts decide, so edits that bring the document back to its loaded content, or that only move
    // nodes, give false.
    if (! edited)
        return false;
    return comparablePatch (toJsonText (loaded.document)) != comparablePatch (toJsonText (playing.document));
}
} // namespace kt
