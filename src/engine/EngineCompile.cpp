/*
 * Turns a patch into the graph the engine runs, swaps it in, and lets two linear gains of that
 * graph be changed afterwards. The helpers fill one EngineGraph in turn: voice modules first,
 * since cables and modulations look their ends up by id and store indices, then effects, then the
 * routes that point into both. The evaluation order, the modulated parameter lists and the stereo
 * flag are derived last from the finished cables and routes. A cable or modulation whose ends or
 * port cannot be found is dropped without an error. The work allocates and may import audio files,
 * so load belongs off the audio thread.
 */
#include "engine/Engine.h"

#include <algorithm>

#include "dsp/import/AudioImport.h"
#include "dsp/blocks/BuiltinSamples.h"
#include "dsp/blocks/Wavetable.h"
#include "patch/SourceParams.h"
#include "patch/TempoDivisions.h"
#include "patch/VoiceParams.h"

namespace kt
{
namespace
{
// Converts decibels to a linear factor: -6 gives about 0.501 and 0 gives 1. At -59.9 and below the
// result is exactly 0, so the bottom of the range is true silence and not a faint remainder.
float levelFromDb (float db) noexcept
{
    return db <= -59.9f ? 0.0f : std::pow (10.0f, db / 20.0f);
}


// Folds the characters of id and type into one number, base 101, wrapping modulo 2^64. For id "a"
// and type "b": 97, then 97 * 101 + 10 = 9807, then 9807 * 101 + 98 = 990605.
uint64_t identityHashOf (const juce::String& id, const juce::String& type) noexcept
{
    uint64_t h = 0;
    auto add = [&h] (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            h = h * 101u + (uint64_t) (uint32_t) *p;
    };
    add (id);
    // The separator keeps the boundary in the hash: without it, id "ab" with type "c" would give
    // the same number as id "a" with type "bc".
    h = h * 101u + 10u;
    add (type);
    return h;
}

// Makes sure the sound data a module plays exists before any voice starts it.
void prepareSoundData (GraphModule& record, const PatchModule& entry)
{
    const auto kind = record.desc->kindId;
    if (kind == ModuleKind::wavetable)
        dsp::buildWavetable ((int32_t) record.values[WavetableParam::table]);
    else if (kind == ModuleKind::sample)
    {
        // The built-in sound is built even when the entry names a file of its own; the imported
        // audio is stored beside it in the record.
        dsp::buildSample ((int32_t) record.values[SampleParam::sound]);
        if (entry.file.isNotEmpty())
            record.importedSample = importAudioFile (entry.file);
    }
}

GraphModule compileModule (const PatchModule& entry)
{
    GraphModule record;
    record.desc = entry.desc;
    record.values = entry.values;
    record.id = entry.id;
    record.bypass = entry.bypass;
    // The output module cannot be bypassed, whatever the patch says.
    if (entry.desc != nullptr && entry.desc->kindId == ModuleKind::output)
        record.bypass = false;
    return record;
}

// Linear search by id. The first match wins when ids repeat, and -1 means none.
int findModule (const std::vector<GraphModule>& list, const juce::String& id) noexcept
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return (int) i;
    return -1;
}

// Depth-first walk that appends a module after everything it depends on. A mark of 0 is unvisited,
// 1 in progress, 2 done. The mark is set before descending, which is what ends a loop: if A and B
// feed each other, visiting A descends to B, B finds A marked and returns, and the order becomes
// B, A, so B runs before A has its new value.
void visit (int i, const std::vector<std::vector<int32_t>>& deps, std::vector<uint8_t>& mark, std::vector<int32_t>& order)
{
    if (mark[(size_t) i] != 0)
        return;
    mark[(size_t) i] = 1;
    for (const int32_t d : deps[(size_t) i])
        visit (d, deps, mark, order);
    mark[(size_t) i] = 2;
    order.push_back (i);
}

// Voice settings and master section.
void compileVoiceSettings (EngineGraph& g, const Patch& patch) noexcept
{
    g.mode = patch.voice.mode;
    g.polyphony = patch.voice.polyphony;
    g.glideMs = patch.voice.glideMs;
    g.bendRange = patch.voice.bendRange;
    g.spread = patch.voice.spread;
    g.drift = patch.voice.drift;
    g.masterGain = levelFromDb (patch.masterGainDb);
    g.monoBelowHz = patch.monoBelowHz;
}

// Voice modules.
void compileVoiceModules (EngineGraph& g, const Patch& patch)
{
    std::vector<int32_t> filterTaps;
    g.modules.reserve (patch.modules.size());
    for (const auto& entry : patch.modules)
    {
        // Entries without a description are left out, so an index in the graph can differ from the
        // position in the patch. Later steps therefore look modules up by id.
        if (entry.desc == nullptr)
            continue;
        auto record = compileModule (entry);
        const auto kind = entry.desc->kindId;
        record.isSequencer = kind == ModuleKind::seq || kind == ModuleKind::shapes;
        record.identityHash = identityHashOf (entry.id, entry.desc->type);
        prepareSoundData (record, entry);
        // One list of sources per input, so that several cables can end at the same port.
        record.ports.resize ((size_t) entry.desc->inputs.size());
        record.firstInputIsIn = ! entry.desc->inputs.isEmpty() && entry.desc->inputs[0] == "in";

        // Taken before the push, when the size is the index the record is about to get.
        const auto index = (int32_t) g.modules.size();
        g.modules.push_back (std::move (record));
        if (kind == ModuleKind::output)
            g.outputIndex = index;
        else if (kind == ModuleKind::arp)
            g.arpModuleIndex = index;
        if (kind == ModuleKind::voiceScope || kind == ModuleKind::voiceEq8)
            g.displayTaps.push_back (index);
        else if (kind == ModuleKind::filter)
            filterTaps.push_back (index);
    }
    // Filters come after all scopes and equalisers, whatever their order in the patch.
    g.displayTaps.insert (g.displayTaps.end(), filterTaps.begin(), filterTaps.end());
}

// Cables.
void compileCables (EngineGraph& g, const Patch& patch)
{
    for (const auto& c : patch.connections)
    {
        const int target = findModule (g.modules, c.to);
        const int source = findModule (g.modules, c.from);
        if (target < 0 || source < 0)
            continue;
        auto& t = g.modules[(size_t) target];
        const int port = t.desc->inputs.indexOf (c.port);
        // Covers both an unknown port name, which gives a negative index, and an index past the
        // lists made for this module.
        if (port < 0 || (size_t) port >= t.ports.size())
            continue;
        t.ports[(size_t) port].push_back (source);
        g.modules[(size_t) source].usedAsSource = true;
    }
}

// Effect chains.
void compileEffects (EngineGraph& g, const Patch& patch)
{
    for (const auto& entry : patch.fx)
        if (entry.desc != nullptr)
            g.masterFx.push_back (compileModule (entry));

    for (const auto& send : patch.sends)
    {
        GraphSend bus;
        bus.level = levelFromDb (send.levelDb);
        bus.duck = send.duck;
        bus.duckReleaseMs = send.duckReleaseMs;
        for (const auto& entry : send.fx)
            if (entry.desc != nullptr)
                bus.fx.push_back (compileModule (entry));
        g.sends.push_back (std::move (bus));
    }
}

// Modulations.
void compileModulations (EngineGraph& g, const Patch& patch)
{
    for (const auto& mod : patch.modulations)
    {
        ModRoute route;
        int sourceModule = -1;
        // Sources are tried in a fixed order: macro, built-in source, then voice module. The
        // engine holds eight macros, so a higher macro index is not taken here and falls through
        // to the other lookups.
        if (const int macro = patch.macroIndex (mod.from); macro >= 0 && macro < 8)
        {
            route.sourceKind = ModRoute::macroSource;
            route.sourceIndex = macro;
        }
        else if (const int builtin = builtinSourceIndex (mod.from); builtin >= 0)
        {
            route.sourceKind = ModRoute::builtinSource;
            route.sourceIndex = builtin;
        }
        else
        {
            sourceModule = findModule (g.modules, mod.from);
            if (sourceModule < 0)
                continue;
            route.sourceKind = ModRoute::moduleOutput;
            route.sourceIndex = sourceModule;
        }

        // Voice modules are searched first, then the master effects, then each send in turn; the
        // first match is the target. The pointer stays good because modules and effects were all
        // added before this step.
        GraphModule* target = nullptr;
        if (const int t = findModule (g.modules, mod.module); t >= 0)
            target = &g.modules[(size_t) t];
        else if (const int f = findModule (g.masterFx, mod.module); f >= 0)
            target = &g.masterFx[(size_t) f];
        else
            for (auto& bus : g.sends)
                if (const int e = findModule (bus.fx, mod.module); e >= 0)
                {
                    target = &bus.fx[(size_t) e];
                    break;
                }
        if (target == nullptr)
            continue;

        const int param = target->desc->paramIndex (mod.param);
        if (param < 0 || param >= target->numParams())
            continue;
        const auto& pd = target->desc->params[(size_t) param];
        route.param = param;
        route.amount = mod.amount;
        route.octaves = pd.scale == 1;
        route.offset = pd.logOffset;

        if (sourceModule >= 0)
        {
            // Marks a module that is routed straight to the gain of a vca; macros and built-in
            // sources have no module to mark.
            if (target->desc->kindId == ModuleKind::vca && param == VcaParam::gain)
                g.modules[(size_t) sourceModule].drivesGain = true;
            g.modules[(size_t) sourceModule].usedAsSource = true;
        }

        target->routes.push_back (route);
        target->hasOctaveRoute = target->hasOctaveRoute || route.octaves;
        // Keeps the route's index and not its address, because the routes vector can reallocate as
        // more are pushed, here or by addDrift. The module pointer survives load, since moving the
        // unique_ptr leaves the graph where it is.
        g.routeRefs.push_back ({ target, (int64_t) target->routes.size() - 1 });
    }
}

// Drift: a fixed random detune per module and note.
void addDrift (EngineGraph& g)
{
    // Drift routes are appended behind the patch's own, so the indices stored in routeRefs still
    // hold, and they get no entry there themselves.
    g.driftRandoms = 0;
    if (g.drift > 0.0f)
    {
        for (size_t i = 0; i < g.modules.size(); ++i)
        {
            auto& m = g.modules[i];
            const auto kind = m.desc->kindId;
            ModRoute route;
            route.sourceKind = ModRoute::driftSource;
            route.sourceIndex = (int32_t) i;
            route.octaves = false;
            route.offset = 0.0f;
            // The sample kind has no fine tune: it drifts not at all.
            if (kind == ModuleKind::osc || kind == ModuleKind::wavetable)
            {
                route.param = kind == ModuleKind::osc ? (int) OscParam::fine : (int) WavetableParam::fine;
                route.amount = g.drift;
                m.routes.push_back (route);
            }
            else if (kind == ModuleKind::string || kind == ModuleKind::pipe)
            {
                route.param = kind == ModuleKind::string ? (int) StringParam::tune : (int) PipeParam::tune;
                // The tune parameters take a hundredth of the amount that fine takes: a drift of 5
                // becomes 5 on fine and 0.05 here.
                route.amount = g.drift / 100.0f;
                m.routes.push_back (route);
            }
            else
                continue;
            // The highest slot in use plus one, with slots wrapping at 64: index 5 asks for 6
            // values, index 70 (slot 6) for 7. The count thus never exceeds 64.
            g.driftRandoms = juce::jmax (g.driftRandoms, (int32_t) (i % 64) + 1);
        }
    }
}

// Evaluation order: everything that feeds a module runs before it, loops read the previous sample.
void orderModules (EngineGraph& g)
{
    const size_t count = g.modules.size();
    std::vector<std::vector<int32_t>> deps (count);
    for (size_t i = 0; i < count; ++i)
    {
        for (const auto& port : g.modules[i].ports)
            deps[i].insert (deps[i].end(), port.begin(), port.end());
        // Only routes from module outputs add a dependency; macros, built-in sources and drift are
        // not modules in this order.
        for (const auto& r : g.modules[i].routes)
            if (r.sourceKind == ModRoute::moduleOutput)
                deps[i].push_back (r.sourceIndex);
    }
    std::vector<uint8_t> mark (count, 0);
    for (size_t i = 0; i < count; ++i)
        visit ((int) i, deps, mark, g.order);
    // The arpeggiator's module is taken out of the order, so it is not run with the voice modules.
    g.order.erase (std::remove (g.order.begin(), g.order.end(), g.arpModuleIndex), g.order.end());
}

// Which parameters of each module and effect some route moves.
void listModulatedParams (EngineGraph& g)
{
    // Several routes may move one parameter, so the list is sorted and stripped of repeats: 3, 1,
    // 3 becomes 1, 3. It must run after addDrift, or the drifting parameters would be missing.
    auto list = [] (GraphModule& m)
    {
        for (const auto& r : m.routes)
            m.modulatedParams.push_back (r.param);
        std::sort (m.modulatedParams.begin(), m.modulatedParams.end());
        m.modulatedParams.erase (std::unique (m.modulatedParams.begin(), m.modulatedParams.end()), m.modulatedParams.end());
    };
    for (auto& m : g.modules)
        list (m);
    for (auto& m : g.masterFx)
        list (m);
    for (auto& bus : g.sends)
        for (auto& m : bus.fx)
            list (m);
}

// A voice needs its second graph when an oscillator spreads its unison across the channels.
void markStereo (EngineGraph& g)
{
    for (const auto& m : g.modules)
    {
        const auto kind = m.desc->kindId;
        if (kind != ModuleKind::osc && kind != ModuleKind::wavetable)
            continue;
        const int spread = kind == ModuleKind::osc ? (int) OscParam::spread : (int) WavetableParam::spread;
        // A route to the spread counts even when the stored value, or the route's amount, is 0,
        // because modulation or a live edit of the amount can raise it while the graph runs.
        bool routed = false;
        for (const auto& r : m.routes)
            routed = routed || r.param == spread;
        if (m.values[(size_t) spread] > 0.0f || routed)
            g.stereo = true;
    }
}
} // namespace

void Engine::load (const Patch& patch)
{
    // The division table is built here, not on the audio thread that reads it.
    juce::ignoreUnused (divisionBeats (0));

    // The new graph is built to the side, so the engine keeps its present one until every step is
    // done.
    auto compiled = std::make_unique<EngineGraph>();
    auto& g = *compiled;
    compileVoiceSettings (g, patch);
    compileVoiceModules (g, patch);
    compileCables (g, patch);
    compileEffects (g, patch);
    compileModulations (g, patch);
    addDrift (g);
    orderModules (g);
    listModulatedParams (g);
    markStereo (g);

    for (size_t i = 0; i < patch.macros.size() && i < 8; ++i)
    {
        macros[i] = patch.macros[i].value;
        g.macroFollowsWheel[i] = patch.macros[i].wheel;
    }

    // Room for one entry per module is reserved now, so that a later hand-over on the audio thread
    // can fill the list without allocating.
    moduleMatch.clear();
    moduleMatch.reserve (g.modules.size());

    // The graph has to be in place before prepare, which builds voices and effects for it at the
    // block size and rate already set.
    graph = std::move (compiled);
    prepare (blockSize, sampleRate);
}

// Writes the linear gain into the compiled graph, so it does nothing before the first load, and
// the next load replaces the value with the patch's.
void Engine::setMasterGainDb (float db) noexcept
{
    if (graph != nullptr)
        graph->masterGain = levelFromDb (db);
}

void Engine::setSendLevelDb (int sendIndex, float db) noexcept
{
    // The sign is tested before the cast to size_t, which would turn a negative index into a huge
    // one. An index with no send is ignored.
    if (graph != nullptr && sendIndex >= 0 && sendIndex < (int) graph->sends.size())
        graph->sends[(size_t) sendIndex].level = levelFromDb (db);
}
} // namespace kt
