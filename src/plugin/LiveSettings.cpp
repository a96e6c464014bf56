#include "dsp/blocks/BuiltinSamples.h"
#include "dsp/blocks/Wavetable.h"
#include "plugin/MarlinProcessor.h"

#include <charconv>
#include <cmath>

namespace kt
{
namespace
{
int paramCount (const PatchModule& m)
{
    return m.desc != nullptr ? juce::jmin ((int) m.desc->params.size(), maxModuleParams) : 0;
}

int roundedIndex (float value)
{
    if (! std::isfinite (value))
        return -1;
    return (int) std::lround (juce::jlimit (-1.0e6f, 1.0e6f, value));
}

// The double that prints as the float's shortest decimal form (3.2f becomes 3.2, not 3.2000000477).
double asShortestDouble (float value)
{
    char buffer[64];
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
    if (p.kind == Choice && ! p.choices.isEmpty())
        return p.choices[juce::jlimit (0, p.choices.size() - 1, roundedIndex (v))];
    if (p.kind == Toggle)
        return v >= 0.5f;
    const double whole = std::round ((double) v);
    if (std::abs ((double) v - whole) <= 1.0e-4)
        return juce::var ((juce::int64) whole);
    return asShortestDouble (v);
}

double roundedToThousandths (float amount)
{
    return std::round ((double) amount * 1000.0) / 1000.0;
}

bool hasSpread (const Patch& patch)
{
    for (const auto& m : patch.modules)
    {
        if ((m.type != "osc" && m.type != "wavetable") || m.desc == nullptr)
            continue;
        const int spread = m.desc->paramIndex ("spread");
        if (spread >= 0 && spread < maxModuleParams && m.values[(size_t) spread] > 0.0f)
            return true;
    }
    return false;
}
} // namespace

void MarlinProcessor::setParameterValue (const ParamTarget& target, int index, float value)
{
    // The graph was compiled from the patch as installed; live edits below change the patch, so
    // this is worked out before the first of them.
    if (spreadGeneration != generation)
    {
        spreadGeneration = generation;
        graphBuiltWithSpread = hasSpread (current.patch);
    }

    if (auto* m = findModule (current, target))
    {
        if (index == 0 && m->type == "wavetable")
            dsp::buildWavetable (roundedIndex (value));
        else if (index == 0 && m->type == "sample")
            dsp::buildSample (roundedIndex (value));

        if (index >= 0 && index < paramCount (*m))
        {
            const auto& p = m->desc->params[(size_t) index];
            const float v = juce::jlimit (p.min, p.max, value);
            m->values[(size_t) index] = v;

            auto moduleVar = chainVar (current.document, target);
            if (auto* object = moduleVar.getDynamicObject())
            {
                if (! object->getProperty ("params").isObject())
                    object->setProperty ("params", juce::var (new juce::DynamicObject()));
                auto* params = object->getProperty ("params").getDynamicObject();
                const auto stored = documentValue (p, v);
                const juce::Identifier key (p.id);
                if (auto* withWhy = params->getProperty (key).getDynamicObject())
                    withWhy->setProperty ("value", stored);
                else
                    params->setProperty (key, stored);
            }
        }
    }

    ++liveEdits;
    edited = true;

    bool reinstall = false;
    {
        const EngineSlot::Edit edit (engineSlot);
        auto* engine = edit.engine();
        if (engine != nullptr && engine->graph != nullptr
            && engine->setParameterValue (target.chain, target.send, target.module, index, value)
            && target.chain == 0 && value > 0.0f && ! graphBuiltWithSpread)
        {
            const auto* desc = engine->graph->modules[(size_t) target.module].desc;
            reinstall = desc != nullptr && (desc->type == "osc" || desc->type == "wavetable")
                        && index == desc->paramIndex ("spread");
        }
    }

    // Voices only get their spread copies when the graph is built with some spread.
    if (reinstall)
        loadPatchVersion (toJsonText (current.document));
}

void MarlinProcessor::setModuleBypass (const ParamTarget& target, bool bypassed)
{
    pushUndo();

    auto* m = findModule (current, target);
    auto moduleVar = chainVar (current.document, target);
    if (m != nullptr && moduleVar.isObject() && m->type != "output")
    {
        m->bypass = bypassed;
        if (auto* object = moduleVar.getDynamicObject())
        {
            if (bypassed)
                object->setProperty ("bypass", true);
            else
                object->removeProperty ("bypass");
        }
    }

    ++liveEdits;
    edited = true;

    {
        const EngineSlot::Edit edit (engineSlot);
        if (auto* engine = edit.engine(); engine != nullptr && engine->graph != nullptr)
            engine->setModuleBypass (target.chain, target.send, target.module, bypassed);
    }

    refreshStateSnapshot();
    sendChangeMessage();
}

void MarlinProcessor::setModulationAmount (int index, float amount)
{
    if (index >= 0 && (size_t) index < current.patch.modulations.size())
    {
        current.patch.modulations[(size_t) index].amount = amount;
        if (auto* list = current.document.getProperty ("modulations", {}).getArray())
            if (index < list->size())
                if (auto* object = list->getReference (index).getDynamicObject())
                    object->setProperty ("amount", roundedToThousandths (amount));
    }

    ++liveEdits;
    edited = true;

    const EngineSlot::Edit edit (engineSlot);
    auto* engine = edit.engine();
    if (index >= 0 && engine != nullptr && engine->graph != nullptr)
        engine->setModulationAmount (index, amount);
}

float MarlinProcessor::parameterValue (const ParamTarget& target, int index) const
{
    const auto* m = findModule (current, target);
    if (m == nullptr || index < 0 || index >= paramCount (*m))
        return 0.0f;

    const PatchModule* loaded = nullptr;
    auto search = [&] (const std::vector<PatchModule>& list)
    {
        for (const auto& candidate : list)
            if (loaded == nullptr && candidate.id == m->id)
                loaded = &candidate;
    };
    if (target.chain == 0)
    {
        search (asLoaded.patch.modules);
    }
    else
    {
        search (asLoaded.patch.fx);
        for (const auto& send : asLoaded.patch.sends)
            search (send.fx);
    }

    if (loaded != nullptr && loaded->type == m->type)
        return loaded->values[(size_t) index];
    return m->desc->params[(size_t) index].defaultValue;
}

void MarlinProcessor::storeNodePositions (const std::map<juce::String, juce::Point<float>>& positions)
{
    if (positions.empty())
        return;
    for (auto& [id, point] : positions)
        setModulePos (current, id, point);
    // Positions change nothing the engine plays: the running graph stays as it is.
    ++liveEdits;
    edited = true;
}

void MarlinProcessor::dropStoredNodePositions()
{
    for (auto& m : current.patch.modules)
        m.hasPos = false;
    if (auto* modules = current.document.getProperty ("modules", {}).getArray())
        for (auto& element : *modules)
            if (auto* object = element.getDynamicObject())
                object->removeProperty ("pos");
    if (current.patch.expressionPos)
    {
        current.patch.expressionPos.reset();
        setExpressionPos (current.document, false, {});
    }
}
} // namespace kt
