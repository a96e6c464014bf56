#include "engine/Engine.h"

#include <array>

namespace kt
{
namespace
{
int priorityOf (const Voice& v) noexcept
{
    if (! v.isActive())
        return 0;
    return v.isReleased() ? 1 : 2;
}

bool voiceOrder (const Voice& a, const Voice& b) noexcept
{
    const int pa = priorityOf (a), pb = priorityOf (b);
    if (pa != pb)
        return pa > pb;
    return a.startedAt() > b.startedAt();
}

bool arpIsActive (const EngineGraph& g) noexcept
{
    return g.arpModuleIndex >= 0 && ! g.modules[(size_t) g.arpModuleIndex].bypass;
}

// Moves every instance of the old chain whose record has the same id and kind into the new chain. A kept
// instance takes from the fresh one the storage its new record needs and it lacks (a reverb built for
// one type whose new record plays, or routes, the other).
void keepEffects (std::vector<std::unique_ptr<FxModule>>& newChain, const std::vector<GraphModule>& newRecords,
                  std::vector<std::unique_ptr<FxModule>>& oldChain, const std::vector<GraphModule>& oldRecords) noexcept
{
    const size_t newCount = juce::jmin (newChain.size(), newRecords.size());
    const size_t oldCount = juce::jmin (oldChain.size(), oldRecords.size());
    for (size_t x = 0; x < newCount; ++x)
    {
        for (size_t k = 0; k < oldCount; ++k)
        {
            if (oldRecords[k].id != newRecords[x].id || oldRecords[k].desc == nullptr || newRecords[x].desc == nullptr
                || oldRecords[k].desc->kindId != newRecords[x].desc->kindId)
                continue;
            // The kept instance draws into the ring this engine handed to the fresh one.
            auto* fresh = dynamic_cast<FxWithDisplay*> (newChain[x].get());
            auto* kept = dynamic_cast<FxWithDisplay*> (oldChain[k].get());
            if (fresh != nullptr && kept != nullptr)
                std::swap (fresh->display, kept->display);
            std::swap (newChain[x], oldChain[k]);
            newChain[x]->takeStorageFrom (*oldChain[k]);
            break;
        }
    }
}
} // namespace

// A new engine that replaces a running one (a patch change) goes on from where the old one is, without
// a click: steps 1 to 10 below. Runs where the old engine's render runs, between two blocks.
void Engine::takeOverFrom (Engine& old) noexcept
{
    if (graph == nullptr || old.graph == nullptr)
        return;
    chainsAsleep = false; // the effects may take over the old chains' state
    const bool newMono = graph->mode == 1 || graph->mode == 2;
    const bool oldMono = old.graph->mode == 1 || old.graph->mode == 2;

    // 1. Time, controllers, macros and the arpeggiator continue.
    continueClockAndControls (old);

    // 2. Held notes and the count of notes started.
    allocator.continueFrom (old.allocator, newMono, oldMono);

    // 3. The arpeggiator appeared, went or changed its bypass.
    const bool arpChanged = arpIsActive (*old.graph) != arpIsActive (*graph);
    if (arpChanged)
    {
        arp.clear();
        allocator.clearKeys();
    }

    // 4 - 6. Modules that kept their id and kind; voices and their instances.
    matchModules (*old.graph);
    takeVoices (old);

    // 7. Voices that the arpeggiator change leaves behind.
    if (arpChanged)
    {
        for (auto& v : allocator.pool())
            if (v->active && ! v->released)
                releaseVoice (*v);
        dropPendingNotes();
    }
    else if (! oldMono && newMono)
    {
        dropPendingNotes();
    }

    // 8, 9. Effects keep their tails.
    auto& ng = *graph;
    auto& og = *old.graph;
    keepEffects (masterFx, ng.masterFx, old.masterFx, og.masterFx);
    for (size_t s = 0; s < sends.size() && s < old.sends.size() && s < ng.sends.size() && s < og.sends.size(); ++s)
    {
        keepEffects (sends[s].fx, ng.sends[s].fx, old.sends[s].fx, og.sends[s].fx);
        sends[s].duckEnvelope = old.sends[s].duckEnvelope;
    }

    // 10. The limiter goes on where it was.
    limiter.continueFrom (old.limiter);
}

void Engine::continueClockAndControls (const Engine& old) noexcept
{
    arp.continueFrom (old.arp);
    host.tempo = old.host.tempo;
    host.beatPosition = old.host.beatPosition;
    host.playing = old.host.playing;
    idleSamples = old.idleSamples;
    lastNote = old.lastNote;
    controls = old.controls;
    macros = old.macros;
}

void Engine::matchModules (const EngineGraph& og) noexcept
{
    const auto& ng = *graph;
    moduleMatch.clear();
    for (size_t j = 0; j < ng.modules.size() && moduleMatch.size() < moduleMatch.capacity(); ++j)
    {
        int32_t match = -1;
        const auto& nm = ng.modules[j];
        for (size_t k = 0; k < og.modules.size(); ++k)
        {
            const auto& om = og.modules[k];
            if (om.identityHash == nm.identityHash && om.id == nm.id && om.desc != nullptr && nm.desc != nullptr
                && om.desc->kindId == nm.desc->kindId)
            {
                match = (int32_t) k;
                break;
            }
        }
        moduleMatch.push_back (match);
    }
}

void Engine::takeVoices (Engine& old) noexcept
{
    // Pair voices: held first, then ringing, newest first.
    std::array<Voice*, 16> ranked {};
    const size_t oldCount = juce::jmin (old.allocator.pool().size(), ranked.size());
    for (size_t i = 0; i < oldCount; ++i)
    {
        Voice* v = old.allocator.pool()[i].get();
        size_t at = i;
        while (at > 0 && voiceOrder (*v, *ranked[at - 1]))
        {
            ranked[at] = ranked[at - 1];
            --at;
        }
        ranked[at] = v;
    }
    const size_t pairs = juce::jmin (oldCount, allocator.pool().size());
    voicesKnownIdle = false; // the voices taken over may be playing

    for (size_t i = 0; i < pairs; ++i)
    {
        Voice& o = *ranked[i];
        Voice& nv = *allocator.pool()[i];
        nv.takePlayingStateFrom (o);
        // A graph whose drift reaches further than the old one's reads randoms the note has not drawn yet.
        drawRandoms (nv, graph->driftRandoms);
        if (o.active)
            takeInstances (nv, o);
        if (&o == old.monitoredVoice)
            monitoredVoice = &nv;
    }
}

void Engine::takeInstances (Voice& nv, Voice& o) noexcept
{
    const auto& ng = *graph;
    carryInstances (nv, nv.modules, o.modules, false);
    if (nv.hasSecondGraph())
        carryInstances (nv, nv.modulesRight, o.modulesRight, true);
    // Both voices now hold other instances in the same places: their plans follow them.
    nv.refreshPlanInstances();
    o.refreshPlanInstances();
    // A second-graph instance that the old graph left behind (its main twin did its work) and
    // that the new graph runs again starts from its twin's state, which is where it would be.
    if (nv.hasSecondGraph() && o.hasSecondGraph())
        for (size_t j = 0; j < nv.modulesRight.size() && j < nv.modules.size() && j < ng.modules.size(); ++j)
        {
            const int32_t k = j < moduleMatch.size() ? moduleMatch[j] : -1;
            const bool wasShared = k >= 0 && (size_t) k < o.sharedModule.size() && o.sharedModule[(size_t) k] != 0;
            const bool isShared = j < nv.sharedModule.size() && nv.sharedModule[j] != 0;
            if (wasShared && ! isShared && nv.modules[j] != nullptr && nv.modulesRight[j] != nullptr)
                copyVoiceModuleState (nv.modulesRight[j].get(), *nv.modules[j]);
        }
}

void Engine::carryInstances (Voice& nv, ModuleList& mine, ModuleList& theirs, bool right) noexcept
{
    // A matched module keeps its instance (and so its sound); any other starts as at a note-on.
    const auto& ng = *graph;
    float values[maxModuleParams];
    for (size_t j = 0; j < mine.size() && j < ng.modules.size(); ++j)
    {
        const int32_t k = j < moduleMatch.size() ? moduleMatch[j] : -1;
        if (k >= 0 && (size_t) k < theirs.size() && theirs[(size_t) k] != nullptr)
        {
            std::swap (mine[j], theirs[(size_t) k]);
            mine[j]->setSample (ng.modules[j].importedSample.get());
            if ((int32_t) j == ng.outputIndex)
                (right ? nv.outputModuleRight : nv.outputModule) = dynamic_cast<OutputModule*> (mine[j].get());
        }
        else
        {
            computeNoteOnValues (nv, ng.modules[j], values);
            nv.context.moduleIndex = (int) j; // every noteOn tells the module its own index
            mine[j]->noteOn (nv.context, values, true, true);
            if (nv.released)
                mine[j]->noteOff();
        }
    }
}
} // namespace kt
