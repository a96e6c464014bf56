#include "assistant/changes/ShapeSequencer.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/ModulatorEdits.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/commands/PartWords.h"
#include "patch/DisplayNames.h"
#include "patch/PatchEdits.h"

namespace kt::commands
{
namespace
{
void write (ChangeResult& result, const juce::var& module, const juce::String& name, const juce::var& value,
            const juce::String& reason, bool record)
{
    setModuleParam (module, name, value, reason);
    if (record)
        result.addPath (idOf (module) + "." + name);
}

const char* const sixteenths = "One beat: four sixteenths.";

double gainAmount()
{
    if (const auto* d = findParamDesc ("vca", "gain", 0); d != nullptr && d->scale == 1)
        return d->span() * 0.25;
    return 1.0;
}

juce::var newModulation (const juce::String& from)
{
    auto* route = new juce::DynamicObject();
    route->setProperty ("from", from);
    return juce::var (route);
}

void eightRisingSteps (const juce::var& sequencer)
{
    setModuleParam (sequencer, "steps", 8, "Two beats.");
    setModuleParam (sequencer, "division", "1/16", "Sixteenth notes.");
}

ChangeResult removeShapes (ChangeResult result, const Change& change)
{
    const auto sequencers = modulesOfType (result.patch, "shapes");
    if (sequencers.empty())
        return refuse ("There is no shape sequencer in this patch.");
    ModuleRef chosen = sequencers.front();
    if (sequencers.size() > 1)
    {
        if (change.ordinal == 0)
            return refuse ("This patch has " + valueParts ((int) sequencers.size(), "shape sequencer")
                           + ": say which, \"remove the second shape sequencer\".");
        chosen = change.ordinal < 0 ? sequencers.back() : sequencers[std::min ((size_t) change.ordinal, sequencers.size()) - 1];
    }
    const auto id = idOf (chosen.module);
    unrouteFromVcaGain (result.patch, id);
    result.title = "Removed shape sequencer";
    result.explanation = "Taken out of the patch, with what it moved. Undo puts it back.";
    result.notes.add ("Removed " + displayName (id));
    return result;
}
} // namespace

void pluckPatternSettings (ChangeResult& result, const juce::var& module)
{
    write (result, module, "steps", 4, sixteenths, true);
    write (result, module, "division", "1/16", "Sixteenth notes.", true);
    write (result, module, "smooth", 0.12, "Soft edges: no clicks between the steps.", false);
    write (result, module, "shape1", "ramp down", "Each sixteenth starts at full volume and falls: four plucks per beat.", true);
    for (int i = 2; i <= 4; ++i)
        write (result, module, "shape" + juce::String (i), "ramp down", {}, true);
    for (int i = 1; i <= 4; ++i)
        write (result, module, "level" + juce::String (i), 1.0, {}, false);
}

void rollingPatternSettings (ChangeResult& result, const juce::var& module)
{
    write (result, module, "retrig", false, "Follows the song: in time with the kick.", true);
    write (result, module, "steps", 4, sixteenths, true);
    write (result, module, "division", "1/16", "Sixteenth notes.", true);
    write (result, module, "smooth", 0.12, "Soft edges: no clicks between the steps.", false);
    for (int i = 1; i <= 4; ++i)
        write (result, module, "shape" + juce::String (i), "flat", {}, false);
    write (result, module, "level1", 0.08, "The first sixteenth cut, where the kick plays.", true);
    for (int i = 2; i <= 4; ++i)
        write (result, module, "level" + juce::String (i), 1.0, {}, true);
}

ModuleRef findVolumeShapes (const juce::var& document)
{
    for (const auto& ref : modulesOfType (document, "shapes"))
        if (findLevelRoute (document, idOf (ref.module)))
            return ref;
    return {};
}

ChangeResult changeShapeSequencer (const juce::var& document, const juce::var& part, const Change& change)
{
    ChangeResult result;
    result.patch = document;
    const bool rolling = (bool) part.getProperty ("rolling", false);
    const ChangeItem t = change.placement == 5 && ! change.items.empty() ? change.items.front() : ChangeItem {};
    const bool removing = change.kind == ChangeKind::remove;

    bool filterMode = false, named = false, otherSetting = false;
    if (t.setting == "cutoff" || t.module == "filter" || t.part == "filter")
    {
        if (removing)
            return removeShapes (result, change);
        filterMode = true;
        named = true;
    }
    else if (t.setting.isNotEmpty())
    {
        if (removing)
            return removeShapes (result, change);
        if (t.setting == "gain" || t.setting == "level" || t.setting == "volume" || rolling)
            named = true;
        else
            otherSetting = true;
    }
    else
    {
        named = t.module.isNotEmpty();
        if (removing)
            return removeShapes (result, change);
    }

    if (! otherSetting)
    {
        const auto existing = findVolumeShapes (result.patch);
        if (existing.isValid() && ! filterMode && ! change.another)
        {
            if (rolling)
            {
                rollingPatternSettings (result, existing.module);
                result.title = "Rolling rhythm";
                result.explanation = displayName (idOf (existing.module))
                                     + " now cuts the first sixteenth of each beat: the rolling rhythm of psytrance.";
                return result;
            }
            filterMode = ! named;
        }
    }

    const auto sequencerId = freeModuleId (result.patch, "shapes");
    const auto sequencer = makeModuleVar (sequencerId, "shapes");
    setModuleParam (sequencer, "retrig", true, "Starts again at step 1 on each note.");

    if (otherSetting)
    {
        pluckPatternSettings (result, sequencer);
        editableArray (result.patch, "modules")->add (sequencer);
        auto moved = retargetModulator (result.patch, findModule (result.patch, sequencerId).module, t, false);
        if (moved.refused())
            return moved;
        moved.changedPaths.insert (0, sequencerId);
        moved.changedPaths.removeDuplicates (false);
        return moved;
    }

    const auto modulation = newModulation (sequencerId);
    auto* route = modulation.getDynamicObject();

    if (filterMode)
    {
        auto filters = modulesOfType (result.patch, "filter");
        if (filters.empty())
        {
            const auto carriers = findFmCarriers (result.patch);
            if (! carriers.empty())
            {
                eightRisingSteps (sequencer);
                for (int i = 1; i <= 8; ++i)
                {
                    setModuleParam (sequencer, "shape" + juce::String (i), "flat", {});
                    setModuleParam (sequencer, "level" + juce::String (i), i * 0.125, {});
                }
                editableArray (result.patch, "modules")->add (sequencer);
                for (const auto& carrier : carriers)
                {
                    double amount = 2.0;
                    if (const auto* d = findParamDesc (typeOf (carrier.module), "fm_depth", 0); d != nullptr && d->scale == 1)
                        amount = d->span() * 0.25;
                    auto* fmRoute = new juce::DynamicObject();
                    fmRoute->setProperty ("from", sequencerId);
                    fmRoute->setProperty ("to", paramKey (carrier));
                    fmRoute->setProperty ("amount", amount);
                    fmRoute->setProperty ("why", "Each step adds FM: brighter as the steps rise.");
                    editableArray (result.patch, "modulations")->add (juce::var (fmRoute));
                    result.addPath (modulationKey (sequencerId, paramKey (carrier)));
                }
                result.title = "Added shape sequencer";
                result.explanation = part.getProperty ("why", {}).toString();
                result.notes.add ("No filter in this patch: its brightness comes from the FM depth.");
                return result;
            }
            const auto& apply = changeServices().apply;
            if (! apply)
                return refuse (cannotApplySentence);
            Change addFilter;
            addFilter.target = "filter";
            const auto added = apply (result.patch, addFilter);
            if (added.refused())
                return refuse (added.message);
            if (added.patch.isObject())
            {
                result.patch = added.patch;
                result.addPaths (added.changedPaths);
            }
            result.notes.add ("No filter in this patch: one was added first.");
            filters = modulesOfType (result.patch, "filter");
            if (filters.empty())
                return refuse ("This patch has no filter for the shape sequencer to move: \"add filter\" first, or put it on the volume.");
        }
        const auto& f = filters.front();
        eightRisingSteps (sequencer);
        setModuleParam (sequencer, "smooth", 0.2, {});
        for (int i = 1; i <= 8; ++i)
        {
            setModuleParam (sequencer, "shape" + juce::String (i), "flat", {});
            setModuleParam (sequencer, "level" + juce::String (i), i * 0.125,
                            i == 1 ? juce::String ("Each step opens the filter a little more.") : juce::String());
        }
        if (paramValue (f, "cutoff") > 1500.0)
        {
            setModuleParam (f.module, "cutoff", 400, "Lower, so that the steps have room to open it.");
            result.addPath (idOf (f.module) + ".cutoff");
        }
        route->setProperty ("to", idOf (f.module) + ".cutoff");
        const auto* cutoff = findParamDesc ("filter", "cutoff", 0);
        route->setProperty ("amount", cutoff != nullptr ? paramSpan (*cutoff, SpanMode::quarterUnlessLog, 3.0) : 3.0);
        route->setProperty ("why", "The highest step opens the filter by 3 octaves.");
    }
    else
    {
        ModuleRef source;
        if (t.module.isNotEmpty() || t.part.isNotEmpty() || t.text.isNotEmpty())
        {
            juce::String ignored;
            const auto found = findNamedModules (result.patch, t, ignored);
            static const juce::StringArray sourceKinds { "osc", "wavetable", "noise", "sample", "string", "pipe" };
            if (found.isValid() && sourceKinds.contains (typeOf (found.module)) && (t.setting.isEmpty() || t.setting == "level"))
                source = found;
        }
        const auto outputs = modulesOfType (result.patch, "output");
        if (outputs.empty())
            return refuse ("This patch has no output.");
        const auto vcaId = freeModuleId (result.patch, "vca");
        const auto vca = makeModuleVar (vcaId, "vca");
        auto* cables = editableArray (result.patch, "connections");

        if (! source.isValid())
        {
            const auto& output = outputs.front();
            const auto outputId = idOf (output.module);
            const auto pos = output.module.getProperty ("pos", {});
            if (const auto* xy = pos.getArray(); xy != nullptr && xy->size() == 2 && isNumber ((*xy)[0]) && isNumber ((*xy)[1]))
            {
                const double x = (*xy)[0], y = (*xy)[1];
                vca.getDynamicObject()->setProperty ("pos", juce::Array<juce::var> { x, y });
                output.module.getDynamicObject()->setProperty ("pos", juce::Array<juce::var> { x + 180.0, y });
            }
            editableArray (result.patch, "modules")->add (vca);
            for (auto& cable : *cables)
                if (cable.getProperty ("to", {}).toString() == outputId)
                    cable.getDynamicObject()->setProperty ("to", vcaId);
            addConnection (result.patch, vcaId, outputId, "in");
            if (rolling)
                rollingPatternSettings (result, sequencer);
            else
                pluckPatternSettings (result, sequencer);
            route->setProperty ("to", vcaId + ".gain");
            route->setProperty ("amount", gainAmount());
            route->setProperty ("why", "Each step opens the volume to its level.");
            result.addPath (vcaId);
        }
        else
        {
            const auto sourceId = idOf (source.module);
            editableArray (result.patch, "modules")->add (vca);
            for (auto& cable : *cables)
                if (cable.getProperty ("from", {}).toString() == sourceId)
                    cable.getDynamicObject()->setProperty ("from", vcaId);
            addConnection (result.patch, sourceId, vcaId, "in");
            pluckPatternSettings (result, sequencer);
            route->setProperty ("to", vcaId + ".gain");
            route->setProperty ("amount", gainAmount());
            route->setProperty ("why", "Each step opens " + displayName (sourceId) + " to its level: the rest of the sound plays on.");
            result.addPath (vcaId);
            editableArray (result.patch, "modules")->add (sequencer);
            editableArray (result.patch, "modulations")->add (modulation);
            result.addPath (modulationKey (sequencerId, vcaId + ".gain"));
            result.title = "Added shape sequencer on " + displayName (sourceId) + " level";
            result.explanation = part.getProperty ("why", {}).toString();
            result.notes.add ("On " + displayName (sourceId) + " only: four falling ramps, one per sixteenth. Draw your own on its steps.");
            return result;
        }
    }

    editableArray (result.patch, "modules")->add (sequencer);
    editableArray (result.patch, "modulations")->add (modulation);
    const auto to = modulation.getProperty ("to", {}).toString();
    result.addPath (modulationKey (sequencerId, to));
    if (rolling)
        result.title = "Rolling rhythm";
    else if (filterMode)
        result.title = "Added shape sequencer on " + displayName (endpointModule (to)) + " cutoff";
    else
        result.title = "Added shape sequencer on the volume";
    result.explanation = part.getProperty ("why", {}).toString();
    if (! rolling && ! named && ! filterMode)
        result.notes.add ("On the volume: four falling ramps, one per sixteenth. Draw your own on its steps, or say \"rolling bass\".");
    return result;
}
} // namespace kt::commands
