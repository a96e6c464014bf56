/*
 * Answers a request about a step sequencer module ("shapes"): it adds one that drives the volume,
 * a filter's cutoff, FM depths or another named setting, gives an existing one a new rhythm or
 * more depth, or removes one. changeShapeSequencer decides between these from the named item, the
 * rhythm and what the patch already holds, then packs the new sequencer into a ShapesRoute for
 * onVolume or onFilter; onFilter passes it on to onFmDepth when there is FM but no filter. The
 * handlers take the ChangeResult by value and return it filled in, or return a refusal in its
 * place. A copied juce::var still points to the same object, so modules and routes can be edited
 * through any copy, before or after they join the patch.
 */
#include "assistant/changes/ShapeSequencer.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/ModulatorEdits.h"
#include "assistant/changes/Modulators.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/commands/PartWords.h"
#include "patch/DisplayNames.h"
#include "patch/PatchEdits.h"

namespace kt::changes
{
namespace
{
// The value is written either way; `record` only decides whether "<id>.<name>" joins the changed
// paths. Supporting values such as "smooth" are written without being listed.
void write (ChangeResult& result, const juce::var& module, const juce::String& name, const juce::var& value,
            const juce::String& reason, bool record)
{
    setModuleParam (module, name, value, reason);
    if (record)
        result.addPath (objectId (module) + "." + name);
}

const char* const sixteenths = "One beat: four sixteenths.";

// The depth of a route to an amplifier's gain: a quarter of the setting's span when its descriptor
// has scale 1 (a span of 40 gives 10), otherwise, or with no descriptor, 1.0.
double gainAmount()
{
    if (const auto* d = findParamDesc ("vca", "gain", 0); d != nullptr && d->scale == 1)
        return d->span() * 0.25;
    return 1.0;
}

// Holds only "from" so far; addRoute fills in the rest once the destination is known. The returned
// var keeps the new object alive by reference count.
juce::var newModulation (const juce::String& from)
{
    auto* route = new juce::DynamicObject();
    route->setProperty ("from", from);
    return juce::var (route);
}

// Only the ordinal picks the sequencer; a named item plays no part. A single sequencer is taken
// whatever the ordinal, while several need one.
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
        // A negative ordinal means the last one; a positive one counts from 1 and is capped at the
        // number present, so 5 among three sequencers gives index 2. Zero must have been turned
        // away above, or the subtraction would wrap around.
        chosen = change.ordinal < 0 ? sequencers.back() : sequencers[std::min ((size_t) change.ordinal, sequencers.size()) - 1];
    }
    const auto id = objectId (chosen.module);
    unrouteFromVcaGain (result.patch, id);
    result.title = "Removed shape sequencer";
    result.explanation = "Taken out of the patch, with what it moved. Undo puts it back.";
    result.notes.add ("Removed " + displayName (id));
    return result;
}
} // namespace

namespace
{
// Four steps of one length, each the same shape at full height.
void fourLikeSteps (ChangeResult& result, const juce::var& module, const char* stepsWhy, const char* division,
                    const char* divisionWhy, const char* shape, const char* shapeWhy)
{
    write (result, module, "steps", 4, stepsWhy, true);
    write (result, module, "division", division, divisionWhy, true);
    write (result, module, "smooth", 0.12, "Soft edges: no clicks between the steps.", false);
    write (result, module, "shape1", shape, shapeWhy, true);
    // Only the first step carries the reason; the others pass an empty one, so the same sentence
    // is not given four times.
    for (int i = 2; i <= 4; ++i)
        write (result, module, "shape" + juce::String (i), shape, {}, true);
    // Written even though every step is at full height, because an existing sequencer may come in
    // with other levels, such as the 0.08 of the rolling pattern.
    for (int i = 1; i <= 4; ++i)
        write (result, module, "level" + juce::String (i), 1.0, {}, false);
}
} // namespace

// Leaves "retrig" alone, so the caller's value stands: on a new sequencer that is true, and each
// note starts with a fresh pluck.
void pluckPatternSettings (ChangeResult& result, const juce::var& module)
{
    fourLikeSteps (result, module, sixteenths, "1/16", "Sixteenth notes.", "ramp down",
                   "Each sixteenth starts at full volume and falls: four plucks per beat.");
}

// One beat of levels 0.08, 1, 1, 1. Retrigger has to be off: if each note restarted the steps, the
// quiet one would follow the notes instead of the beat. This replaces the true that a new
// sequencer starts with.
void rollingPatternSettings (ChangeResult& result, const juce::var& module)
{
    write (result, module, "retrig", false, "Follows the song: in time with the kick.", true);
    write (result, module, "steps", 4, sixteenths, true);
    write (result, module, "division", "1/16", "Sixteenth notes.", true);
    write (result, module, "smooth", 0.12, "Soft edges: no clicks between the steps.", false);
    // Flat shapes let the levels alone make the rhythm, and clear any ramps an existing sequencer
    // had.
    for (int i = 1; i <= 4; ++i)
        write (result, module, "shape" + juce::String (i), "flat", {}, false);
    write (result, module, "level1", 0.08, "The first sixteenth cut, where the kick plays.", true);
    for (int i = 2; i <= 4; ++i)
        write (result, module, "level" + juce::String (i), 1.0, {}, true);
}

// Uses the same four steps as the pluck pattern, but a quarter note long and rising instead of
// falling. Retrigger is off for the same reason as in the rolling pattern.
void pumpPatternSettings (ChangeResult& result, const juce::var& module)
{
    write (result, module, "retrig", false, "Follows the song: each duck falls on the beat, where the kick plays.", true);
    fourLikeSteps (result, module, "Four beats: one bar.", "1/4", "Quarter notes: one duck per beat.", "s-curve",
                   "Each beat starts ducked and swells back: the pump of a compressor keyed by the kick.");
}

namespace
{
// True when the sequencer moves something besides the level (a riff's gate that also plucks the
// filter on each step): its steps are the riff's, and a new rhythm must not write over them.
bool movesMoreThanTheLevel (const juce::var& document, const juce::String& id)
{
    // Judged by the end of the destination: routes to "x.gain" or "x.level" count as level, while
    // one to "x.cutoff" is enough for true. A patch without modulations gives false.
    if (const auto* routes = documentArray (document, "modulations"))
        for (const auto& route : *routes)
        {
            const auto to = route.getProperty ("to", {}).toString();
            if (route.getProperty ("from", {}).toString() == id && ! to.endsWith (".gain") && ! to.endsWith (".level"))
                return true;
        }
    return false;
}
} // namespace

// The first sequencer with a level route wins, even if it also moves other things; callers that
// would overwrite its steps must check that themselves. With none, the returned ref is empty, so
// test isValid().
ModuleRef findVolumeShapes (const juce::var& document)
{
    for (const auto& ref : modulesOfType (document, "shapes"))
        if (findLevelRoute (document, objectId (ref.module)))
            return ref;
    return {};
}

namespace
{
// Everything but "pump" is titled as rolling, so callers check for an empty rhythm first.
juce::String rhythmTitle (const juce::String& rhythm)
{
    return rhythm == "pump" ? "Sidechain pump" : "Rolling rhythm";
}

// The steps of a named rhythm, or the plucked sixteenths.
void rhythmSettings (ChangeResult& result, const juce::var& module, const juce::String& rhythm)
{
    if (rhythm == "rolling")
        rollingPatternSettings (result, module);
    else if (rhythm == "pump")
        pumpPatternSettings (result, module);
    else
        pluckPatternSettings (result, module);
}

// What the request asks of the new sequencer.
struct ShapesRoute
{
    juce::String id;       // the new sequencer's id
    juce::var sequencer;   // the new sequencer
    juce::var modulation;  // its route, "to" and "amount" filled by the route taken
    juce::String rhythm;   // "rolling", "pump", or empty for the plucked sixteenths
};

// Puts both the sequencer and its route into the patch, so a caller must not add the sequencer
// itself or it would be there twice. The paths that need several routes or another kind of
// destination add it on their own and do not come through here.
void addRoute (ChangeResult& result, const ShapesRoute& route, const juce::String& to, double amount, const juce::String& why)
{
    // The route struct is const, but its var points to a shared object, which can still be changed
    // here.
    auto* object = route.modulation.getDynamicObject();
    object->setProperty ("to", to);
    object->setProperty ("amount", amount);
    object->setProperty ("why", why);
    editableArray (result.patch, "modules")->add (route.sequencer);
    editableArray (result.patch, "modulations")->add (route.modulation);
    result.addPath (modulationKey (route.id, to));
}

// Eight flat steps climbing evenly: 0.125, 0.25, and so on up to 1.0, so only the last step
// applies the route's full amount. No paths are recorded here.
void risingSteps (const juce::var& sequencer, const juce::String& firstReason)
{
    setModuleParam (sequencer, "steps", 8, "Two beats.");
    setModuleParam (sequencer, "division", "1/16", "Sixteenth notes.");
    for (int i = 1; i <= 8; ++i)
    {
        setModuleParam (sequencer, "shape" + juce::String (i), "flat", {});
        setModuleParam (sequencer, "level" + juce::String (i), i * 0.125, i == 1 ? firstReason : juce::String());
    }
}

// No filter but FM: every carrier's depth rises with the steps.
ChangeResult onFmDepth (ChangeResult result, const ShapesRoute& route, const std::vector<ParamRef>& carriers, const juce::var& part)
{
    risingSteps (route.sequencer, {});
    editableArray (result.patch, "modules")->add (route.sequencer);
    // One sequencer drives all carriers, with a route for each. Every route needs an object of its
    // own: a shared one would end up with the last carrier's destination everywhere.
    for (const auto& carrier : carriers)
    {
        // 2.0 is the fallback; a depth setting with scale 1 gets a quarter of its span instead,
        // the same rule as gainAmount.
        double amount = 2.0;
        if (const auto* d = findParamDesc (objectType (carrier.module), "fm_depth", 0); d != nullptr && d->scale == 1)
            amount = d->span() * 0.25;
        auto* fmRoute = new juce::DynamicObject();
        fmRoute->setProperty ("from", route.id);
        fmRoute->setProperty ("to", paramKey (carrier));
        fmRoute->setProperty ("amount", amount);
        fmRoute->setProperty ("why", "Each step adds FM: brighter as the steps rise.");
        editableArray (result.patch, "modulations")->add (juce::var (fmRoute));
        result.addPath (modulationKey (route.id, paramKey (carrier)));
    }
    result.title = "Added shape sequencer";
    result.explanation = part.getProperty ("why", {}).toString();
    result.notes.add ("No filter in this patch: its brightness comes from the FM depth.");
    return result;
}

// The filter's cutoff opens step by step (a filter is added first when there is none and no FM).
ChangeResult onFilter (ChangeResult result, const ShapesRoute& route, const juce::var& part, const ChangeServices& services)
{
    auto filters = modulesOfType (result.patch, "filter");
    if (filters.empty())
    {
        // FM is tried before a filter is added, so a patch that already gets its brightness from
        // FM gains no extra filter.
        const auto carriers = findFmCarriers (result.patch);
        if (! carriers.empty())
            return onFmDepth (result, route, carriers, part);
        Change addFilter;
        addFilter.target = "filter";
        const auto added = applyFirst (result.patch, addFilter, services);
        if (added.refused())
            return added;
        // Only the patch and the paths are taken over; the title and explanation are set below for
        // the sequencer.
        if (added.patch.isObject())
        {
            result.patch = added.patch;
            result.addPaths (added.changedPaths);
        }
        result.notes.add ("No filter in this patch: one was added first.");
        // Looked up again because the list above was empty and the patch may since have been
        // replaced.
        filters = modulesOfType (result.patch, "filter");
        if (filters.empty())
            return refuse ("This patch has no filter for the shape sequencer to move: \"add filter\" first, or put it on the volume.");
    }
    const auto& f = filters.front();
    risingSteps (route.sequencer, "Each step opens the filter a little more.");
    setModuleParam (route.sequencer, "smooth", 0.2, {});
    // With the three octaves named in the route's reason, a cutoff lowered to 400 reaches 3200 on
    // the top step. One at exactly 1500 is left where it is.
    if (paramValue (f, "cutoff") > 1500.0)
    {
        setModuleParam (f.module, "cutoff", 400, "Lower, so that the steps have room to open it.");
        result.addPath (objectId (f.module) + ".cutoff");
    }
    const auto* cutoff = findParamDesc ("filter", "cutoff", 0);
    addRoute (result, route, objectId (f.module) + ".cutoff", cutoff != nullptr ? paramSpan (*cutoff, SpanMode::quarterUnlessLog, 3.0) : 3.0,
              "The highest step opens the filter by 3 octaves.");
    result.title = route.rhythm.isNotEmpty() ? rhythmTitle (route.rhythm) : "Added shape sequencer on " + displayName (objectId (f.module)) + " cutoff";
    result.explanation = part.getProperty ("why", {}).toString();
    return result;
}

// The named source alone, or (without one) the whole voice, goes through a new amplifier that
// the steps open.
ChangeResult onVolume (ChangeResult result, const ShapesRoute& route, const ChangeItem& t, bool named, const juce::var& part)
{
    ModuleRef source;
    // Without a name there is no source to look for. A named module counts only if it makes sound
    // itself and no setting other than its level was asked for; anything else falls through to the
    // whole voice.
    if (t.module.isNotEmpty() || t.part.isNotEmpty() || t.text.isNotEmpty())
    {
        juce::String ignored;
        const auto found = findNamedModules (result.patch, t, ignored);
        static const juce::StringArray sourceKinds { "osc", "wavetable", "noise", "sample", "string", "pipe" };
        if (found.isValid() && sourceKinds.contains (objectType (found.module)) && (t.setting.isEmpty() || t.setting == "level"))
            source = found;
    }
    const auto outputs = modulesOfType (result.patch, "output");
    if (outputs.empty())
        return refuse ("This patch has no output.");
    const auto vcaId = freeModuleId (result.patch, "vca");
    const auto vca = makeModuleVar (vcaId, "vca");
    auto* cables = editableArray (result.patch, "connections");
    result.explanation = part.getProperty ("why", {}).toString();

    if (source.isValid())
    {
        const auto sourceId = objectId (source.module);
        editableArray (result.patch, "modules")->add (vca);
        // Every cable leaving the source now leaves the amplifier. This must come before the new
        // cable is added: that one also starts at the source and would be turned into a cable from
        // the amplifier to itself.
        for (auto& cable : *cables)
            if (cable.getProperty ("from", {}).toString() == sourceId)
                cable.getDynamicObject()->setProperty ("from", vcaId);
        addConnection (result.patch, sourceId, vcaId, "in");
        pluckPatternSettings (result, route.sequencer);
        result.addPath (vcaId);
        addRoute (result, route, vcaId + ".gain", gainAmount(),
                  "Each step opens " + displayName (sourceId) + " to its level: the rest of the sound plays on.");
        result.title = "Added shape sequencer on " + displayName (sourceId) + " level";
        result.notes.add ("On " + displayName (sourceId) + " only: four falling ramps, one per sixteenth. Draw your own on its steps.");
        return result;
    }

    const auto& output = outputs.front();
    const auto outputId = objectId (output.module);
    const auto pos = output.module.getProperty ("pos", {});
    // The amplifier takes the output's place and the output moves 180 to the right: from (600,
    // 200) they end at (600, 200) and (780, 200). Without a position of two numbers neither is
    // placed.
    if (const auto* xy = pos.getArray(); xy != nullptr && xy->size() == 2 && isNumber ((*xy)[0]) && isNumber ((*xy)[1]))
    {
        const double x = (*xy)[0], y = (*xy)[1];
        vca.getDynamicObject()->setProperty ("pos", juce::Array<juce::var> { x, y });
        output.module.getDynamicObject()->setProperty ("pos", juce::Array<juce::var> { x + 180.0, y });
    }
    editableArray (result.patch, "modules")->add (vca);
    // Same order as in the source case: the cables into the output are redirected first, since the
    // new cable also ends there and would otherwise loop back into the amplifier.
    for (auto& cable : *cables)
        if (cable.getProperty ("to", {}).toString() == outputId)
            cable.getDynamicObject()->setProperty ("to", vcaId);
    addConnection (result.patch, vcaId, outputId, "in");
    rhythmSettings (result, route.sequencer, route.rhythm);
    result.addPath (vcaId);
    addRoute (result, route, vcaId + ".gain", gainAmount(), "Each step opens the volume to its level.");
    result.title = route.rhythm.isNotEmpty() ? rhythmTitle (route.rhythm) : juce::String ("Added shape sequencer on the volume");
    if (route.rhythm.isEmpty() && ! named)
        result.notes.add ("On the volume: four falling ramps, one per sixteenth. Draw your own on its steps, or say \"rolling bass\".");
    return result;
}
} // namespace

ChangeResult changeShapeSequencer (const juce::var& document, const juce::var& part, const Change& change,
                                   const ChangeServices& services)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    ChangeResult result;
    // This shares the document's object instead of cloning it, so edits made in place through
    // result.patch also show in the document passed in.
    result.patch = document;
    // Rolling wins when both flags are set.
    const juce::String rhythm = (bool) part.getProperty ("rolling", false) ? "rolling" : (bool) part.getProperty ("pump", false) ? "pump" : "";
    // Without placement 5 the item is blank, which leads to the volume unless a sequencer is
    // already there.
    const ChangeItem t = change.placement == 5 && ! change.items.empty() ? change.items.front() : ChangeItem {};
    const bool removing = change.kind == ChangeKind::remove;

    // filterMode sends the sequencer to the cutoff, otherSetting to any other setting, and neither
    // means the volume. `named` records that the request chose the place, which stops a later
    // switch to the filter.
    bool filterMode = false, named = false, otherSetting = false;
    if (t.setting == "cutoff" || t.module == "filter" || t.part == "filter")
    {
        filterMode = true;
        named = true;
    }
    else if (t.setting.isNotEmpty())
    {
        // A rhythm belongs on the volume, so with one even a setting such as "pan" does not count
        // as another destination.
        if (t.setting == "gain" || t.setting == "level" || t.setting == "volume" || rhythm.isNotEmpty())
            named = true;
        else
            otherSetting = true;
    }
    else
        named = t.module.isNotEmpty();
    if (removing)
        return removeShapes (result, change);
    // "More filter movement on each step" where a sequencer already moves the cutoff: its steps
    // move it further, with no second sequencer.
    if (filterMode && change.kind == ChangeKind::more && ! change.another)
    {
        // These are positions in the modulations array, so nothing may be added to or removed from
        // it before deepen uses them.
        std::vector<int> existing;
        if (const auto* routes = documentArray (result.patch, "modulations"))
            for (int i = 0; i < routes->size(); ++i)
            {
                const auto& route = routes->getReference (i);
                const auto to = route.getProperty ("to", {}).toString();
                if (objectType (findModule (result.patch, route.getProperty ("from", {}).toString()).module) == "shapes"
                    && objectType (findModule (result.patch, endpointModule (to)).module) == "filter" && to.endsWith (".cutoff"))
                    existing.push_back (i);
            }
        if (! existing.empty())
            return deepen (result, part, existing);
    }

    if (! otherSetting)
    {
        // With a sequencer already on the volume, a rhythm rewrites its steps if it moves only
        // levels; otherwise the rhythm gets a new sequencer on the volume. A plain request that
        // names no place goes to the filter instead of doubling the volume one. Asking for another
        // skips all of this.
        const auto existing = findVolumeShapes (result.patch);
        if (existing.isValid() && ! filterMode && ! change.another)
        {
            if (rhythm.isNotEmpty() && ! movesMoreThanTheLevel (result.patch, objectId (existing.module)))
            {
                rhythmSettings (result, existing.module, rhythm);
                result.title = rhythmTitle (rhythm);
                result.explanation = displayName (objectId (existing.module))
                                     + (rhythm == "pump" ? " now ducks on each beat and swells back: the pump of a sidechain."
                                                         : " now cuts the first sixteenth of each beat: the rolling rhythm of psytrance.");
                return result;
            }
            // A rhythm beside a riff's own gate goes on the volume after it, on a sequencer of its own.
            filterMode = ! named && rhythm.isEmpty();
        }
    }

    ShapesRoute route;
    route.id = freeModuleId (result.patch, "shapes");
    route.sequencer = makeModuleVar (route.id, "shapes");
    route.rhythm = rhythm;
    // The starting value for every new sequencer; the rolling and pump patterns turn it off again.
    setModuleParam (route.sequencer, "retrig", true, "Starts again at step 1 on each note.");

    if (otherSetting)
    {
        pluckPatternSettings (result, route.sequencer);
        // The sequencer has to be in the patch first, because the next step finds it there by its
        // id.
        editableArray (result.patch, "modules")->add (route.sequencer);
        auto moved = retargetModulator (result.patch, findModule (result.patch, route.id).module, t, false, services);
        if (moved.refused())
            return moved;
        // retargetModulator receives only the patch, so the paths collected in `result` are not
        // carried over; the new module's id stands for them. It goes first, and removing
        // duplicates keeps that first entry if the id was already listed.
        moved.changedPaths.insert (0, route.id);
        moved.changedPaths.removeDuplicates (false);
        return moved;
    }

    route.modulation = newModulation (route.id);
    if (filterMode)
        return onFilter (result, route, part, services);
    return onVolume (result, route, t, named, part);
}
} // namespace kt::changes
