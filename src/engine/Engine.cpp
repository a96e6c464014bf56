/*
 * Builds the voices and effect chains that a graph describes, and applies single edits to that
 * graph afterwards. prepare does the building: a pool of voices, each with its own modules, then
 * the master and send effects, then the scope rings, and last a reset. Modules and effects sit at
 * the same index as their records, and the edit methods rely on this to find both. Edits check
 * their indices first and refuse those that do not fit.
 */
#include "engine/Engine.h"

#include <cmath>

namespace kt
{
namespace
{
// Stands in for a kind whose class is not available, so that a voice never holds an empty slot.
class SilentVoiceModule final : public VoiceModule
{
public:
    float tick (const float*, const float*, VoiceContext&) override { return 0.0f; }
};

// Leaves both channels untouched, so a record without an effect still fills its slot and later
// effects keep their index.
class PassThroughFx final : public FxModule
{
public:
    void prepare (int, double) override {}
    void reset() override {}
    void process (float*, float*, int, const float*, double) override {}
};

// Factors for the graph's spread, picked by voice index. The first six come in pairs of opposite
// sign, so two, four or six voices balance around zero.
constexpr float spreadTable[16] = { -0.5f, 0.5f, -0.25f, 0.25f, -0.75f, 0.75f, 0.0f, -1.0f,
                                    1.0f, -0.125f, 0.125f, -0.625f, 0.625f, -0.375f, 0.375f, 0.875f };
} // namespace

Engine::Engine() = default;
Engine::~Engine() = default;

// Never returns null: a missing description, a missing factory or a factory that yields nothing
// all end in the silent module.
std::unique_ptr<VoiceModule> Engine::createVoiceModule (const GraphModule& record) const
{
    std::unique_ptr<VoiceModule> m;
    if (record.desc != nullptr && voiceFactory != nullptr)
        m = voiceFactory (*record.desc);
    if (m == nullptr)
        m = std::make_unique<SilentVoiceModule>();
    return m;
}

std::unique_ptr<FxModule> Engine::createFxModule (const GraphModule& record) const
{
    std::unique_ptr<FxModule> m;
    if (record.desc != nullptr && fxFactory != nullptr)
        m = fxFactory (*record.desc);
    if (m == nullptr)
        m = std::make_unique<PassThroughFx>();
    return m;
}

// Makes one effect per record, in record order, so effectAt and findRecord can share an index.
void Engine::buildChain (std::vector<std::unique_ptr<FxModule>>& chain, const std::vector<GraphModule>& records)
{
    chain.clear();
    for (const auto& record : records)
    {
        // Storage for what the record's values and routes reach; room for more comes with a live edit.
        chain.push_back (createFxModule (record));
        chain.back()->limitStorageTo (record.values.data(), record.modulatedParams);
        chain.back()->prepare (blockSize, sampleRate);
    }
}

void Engine::prepare (int newBlockSize, double newSampleRate)
{
    blockSize = newBlockSize;
    sampleRate = newSampleRate;
    chainsAsleep = false;
    monoBelow.prepare (sampleRate);
    // Without a graph only the block size, the rate and the state above are set; prepare has to
    // run again once there is one.
    if (graph == nullptr)
        return;

    allocator.reserveKeys();
    arp.reserve();

    auto& g = *graph;
    // Cleared before the pool is emptied, so it cannot be left pointing to a voice that is gone.
    monitoredVoice = nullptr;
    allocator.setPool ({});
    // Modes 1 and 2 get a single voice whatever the polyphony says; a negative polyphony gives
    // none.
    const int count = g.mode == 1 || g.mode == 2 ? 1 : juce::jmax (0, g.polyphony);
    VoiceAllocator::Pool pool;
    for (int i = 0; i < count; ++i)
        pool.push_back (buildVoice (i, count));
    allocator.setPool (std::move (pool));
    voicesCold = true;

    buildChain (masterFx, g.masterFx);
    for (auto& bus : sends)
    {
        bus.fx.clear();
        bus.bufferL.clear();
        bus.bufferR.clear();
    }
    sends.resize (g.sends.size());
    for (size_t s = 0; s < g.sends.size(); ++s)
    {
        buildChain (sends[s].fx, g.sends[s].fx);
        sends[s].bufferL.assign ((size_t) juce::jmax (0, blockSize), 0.0f);
        sends[s].bufferR.assign ((size_t) juce::jmax (0, blockSize), 0.0f);
    }

    // Counts the effects of all chains, so sleepingEffects can later take every one of them
    // without allocating.
    size_t effects = masterFx.size();
    for (const auto& bus : sends)
        effects += bus.fx.size();
    sleepingEffects.clear();
    sleepingEffects.reserve (effects);

    // Comes after the chains are built, because the effects themselves are given pointers to their
    // rings.
    if (snapshot != nullptr)
        handOutDisplays();

    limiter.prepare (sampleRate);

    // Comes last, so that it also reaches the voices and effects just made.
    reset();
}

std::unique_ptr<Voice> Engine::buildVoice (int index, int count) const
{
    const auto& g = *graph;
    const size_t numModules = g.modules.size();
    auto voice = std::make_unique<Voice> (sampleRate);
    // A plain pointer: the graph must outlive the voices built from it.
    voice->graph = graph.get();
    // Fills a list with one module per graph record in the same order, which is what lets
    // outputIndex pick the output module below. The sample stays owned by the record.
    auto fill = [&] (ModuleList& list)
    {
        list.reserve (numModules);
        for (const auto& record : g.modules)
        {
            auto m = createVoiceModule (record);
            m->prepare (sampleRate);
            m->setSample (record.importedSample.get());
            list.push_back (std::move (m));
        }
    };
    const bool hasOutput = g.outputIndex >= 0 && (size_t) g.outputIndex < numModules;
    fill (voice->modules);
    if (hasOutput)
        voice->outputModule = dynamic_cast<OutputModule*> (voice->modules[(size_t) g.outputIndex].get());
    // The right channel gets modules of its own, since each keeps running state. In mono its list
    // stays empty, while its parameters are sized all the same.
    if (g.stereo)
    {
        fill (voice->modulesRight);
        if (hasOutput)
            voice->outputModuleRight = dynamic_cast<OutputModule*> (voice->modulesRight[(size_t) g.outputIndex].get());
    }

    voice->params.assign (numModules, ModuleParams {});
    voice->paramsRight.assign (numModules, ModuleParams {});
    voice->displayParams.assign (numModules, ModuleParams {});
    // The time constant is a third of the glide time, so applied once per sample this covers about
    // 95 % of the way in glideMs. 100 ms at 48 kHz gives 1600 samples and a coefficient near
    // 0.000625. No glide gives 1, a jump.
    voice->glideCoef = g.glideMs > 0.0f ? 1.0 - std::exp (-1.0 / ((double) g.glideMs * sampleRate * 0.001 / 3.0)) : 1.0;
    // A lone voice stays centred. Voice 4 of 8 with a spread of 0.2 gets -0.75 * 0.2 = -0.15, and
    // voice 16 starts the table again.
    voice->spreadOffset = count <= 1 ? 0.0f : spreadTable[index % 16] * g.spread;
    voice->shareChannels = shareStereoWork;
    voice->snapshot = snapshot;
    voice->buildPlan();
    return voice;
}

void Engine::handOutDisplays()
{
    // The scope rings go to the voice graph's display taps first, then to the effects that draw.
    const auto& g = *graph;
    int ring = 0;
    for (size_t i = 0; i < g.displayTaps.size() && ring < DisplaySnapshot::scopeCount; ++i, ++ring)
        snapshot->scopes[ring].owner.exchange (g.displayTaps[i]);

    auto handOut = [this, &ring] (std::vector<std::unique_ptr<FxModule>>& chain, int firstOwner)
    {
        for (size_t j = 0; j < chain.size(); ++j)
        {
            if (auto* shown = dynamic_cast<FxWithDisplay*> (chain[j].get()))
            {
                if (ring < DisplaySnapshot::scopeCount)
                {
                    // The owner number tells the chains apart: master effects count from 1000,
                    // send s from 1016 + 8 * s, so effect 2 of send 1 is 1026. They stay distinct
                    // while the master chain has at most 16 effects and each send at most 8.
                    snapshot->scopes[ring].owner.exchange (firstOwner + (int) j);
                    shown->display = &snapshot->scopes[ring];
                    ++ring;
                }
                else
                {
                    shown->display = nullptr;
                }
            }
        }
    };
    handOut (masterFx, 1000);
    for (size_t s = 0; s < sends.size(); ++s)
        handOut (sends[s].fx, 1016 + 8 * (int) s);

    // Rings left over are marked as having no owner, which also removes owners from an earlier
    // graph.
    for (; ring < DisplaySnapshot::scopeCount; ++ring)
        snapshot->scopes[ring].owner.exchange (-1);
}

// Returns the playing state to its start but keeps the graph, its values and the host's tempo.
void Engine::reset() noexcept
{
    transportUnused = false;
    chainsAsleep = false;
    allocator.silence();
    for (auto& fx : masterFx)
        fx->reset();
    masterRest = {};
    for (auto& bus : sends)
    {
        for (auto& fx : bus.fx)
            fx->reset();
        bus.duckEnvelope = 0.0f;
        bus.rest = {};
    }
    arp.clear();
    limiter.reset();
    meter.maxReduction = 0.0f;
    host.beatPosition = 0.0;
    allocator.restartCount();
    lastNote = -1.0;
    controls.pitchBend = 0.0f;
}

void Engine::setModuleFactories (VoiceFactory voices, FxFactory effects) noexcept
{
    voiceFactory = voices;
    fxFactory = effects;
}

void Engine::setHostTransport (double bpm, bool playing, double beat) noexcept
{
    // A tempo that is zero, negative or not finite is ignored and the last good one stays.
    if (std::isfinite (bpm) && bpm > 0.0)
        host.tempo = juce::jlimit (20.0, 999.0, bpm);
    host.playing = playing;
    // While the host is stopped its beat is not taken over.
    if (playing)
        host.beatPosition = beat;
}

// Copies before clearing, so each call returns the peaks gathered since the last one. The
// limiter's maxReduction is not cleared here and lasts until reset.
EngineMeters Engine::takeBlockMeters() noexcept
{
    const EngineMeters taken = meter;
    clearBlockPeaks();
    return taken;
}

void Engine::clearBlockPeaks() noexcept
{
    meter.voicePeak = 0.0f;
    meter.voicesSum = 0.0f;
    meter.afterFx.fill (0.0f);
    meter.beforeLimiter = 0.0f;
}

int Engine::activeVoiceCount() const noexcept
{
    return voicesKnownIdle ? 0 : allocator.activeCount();
}

namespace
{
// Chain 0 is the voice modules, 1 the master effects and 2 the send named by sendIndex, which the
// other two ignore. Anything out of range gives null.
GraphModule* findRecord (EngineGraph& g, int chain, int sendIndex, int moduleIndex) noexcept
{
    std::vector<GraphModule>* list = nullptr;
    if (chain == 0)
        list = &g.modules;
    else if (chain == 1)
        list = &g.masterFx;
    else if (chain == 2 && sendIndex >= 0 && (size_t) sendIndex < g.sends.size())
        list = &g.sends[(size_t) sendIndex].fx;
    if (list == nullptr || moduleIndex < 0 || (size_t) moduleIndex >= list->size())
        return nullptr;
    return &(*list)[(size_t) moduleIndex];
}
} // namespace

// Numbers chains as findRecord does, but chain 0 gives null: voice modules exist once per voice,
// not once per engine.
FxModule* Engine::effectAt (int chain, int sendIndex, int moduleIndex) const noexcept
{
    const std::vector<std::unique_ptr<FxModule>>* list = nullptr;
    if (chain == 1)
        list = &masterFx;
    else if (chain == 2 && sendIndex >= 0 && (size_t) sendIndex < sends.size())
        list = &sends[(size_t) sendIndex].fx;
    if (list == nullptr || moduleIndex < 0 || (size_t) moduleIndex >= list->size())
        return nullptr;
    return (*list)[(size_t) moduleIndex].get();
}

// Makes an effect with room for the requested values, to be passed to takeRoomFor as the offered
// one. Returns null when the request has no factory or description.
std::unique_ptr<FxModule> Engine::RoomRequest::make() const
{
    auto fx = factory != nullptr && desc != nullptr ? factory (*desc) : nullptr;
    if (fx != nullptr)
    {
        fx->limitStorageTo (values.data(), {});
        fx->prepare (blockSize, sampleRate);
    }
    return fx;
}

Engine::RoomRequest Engine::takeRoomFor (int chain, int sendIndex, int moduleIndex, int paramIndex, float value,
                                         FxModule* offered) noexcept
{
    RoomRequest request;
    if (graph == nullptr)
        return request;
    const auto* record = findRecord (*graph, chain, sendIndex, moduleIndex);
    auto* fx = effectAt (chain, sendIndex, moduleIndex);
    if (record == nullptr || fx == nullptr || paramIndex < 0 || paramIndex >= record->numParams())
        return request;
    const auto& d = record->desc->params[(size_t) paramIndex];
    // Clamped as setParameterValue does, so the room is checked for the value that will really be
    // stored.
    const float clamped = std::fmin (d.max, std::fmax (d.min, value));
    // Storage on offer is taken before the check, so a second call with a large enough effect
    // finds nothing more to ask for.
    if (offered != nullptr)
        fx->takeStorageFrom (*offered);
    if (fx->holdsStorageFor (paramIndex, clamped))
        return request;
    request.factory = fxFactory;
    request.desc = record->desc;
    // The new value goes into a copy; the graph itself changes only through setParameterValue.
    request.values = record->values;
    request.values[(size_t) paramIndex] = clamped;
    request.blockSize = blockSize;
    request.sampleRate = sampleRate;
    return request;
}

bool Engine::setParameterValue (int chain, int sendIndex, int moduleIndex, int paramIndex, float value) noexcept
{
    if (graph == nullptr)
        return false;
    auto* record = findRecord (*graph, chain, sendIndex, moduleIndex);
    if (record == nullptr || paramIndex < 0 || paramIndex >= record->numParams())
        return false;
    const auto& d = record->desc->params[(size_t) paramIndex];
    record->values[(size_t) paramIndex] = std::fmin (d.max, std::fmax (d.min, value));
    ++graph->paramVersion;
    return true;
}

bool Engine::setModuleBypass (int chain, int sendIndex, int moduleIndex, bool bypass) noexcept
{
    if (graph == nullptr)
        return false;
    auto* record = findRecord (*graph, chain, sendIndex, moduleIndex);
    if (record == nullptr)
        return false;
    // The output module cannot be bypassed.
    if (chain == 0 && moduleIndex == graph->outputIndex)
        return false;
    record->bypass = bypass;
    chainsAsleep = false; // the effects a sleeping block moves on are gathered again
    if (chain == 0 && moduleIndex == graph->arpModuleIndex)
        releaseAllForArpChange();
    return true;
}

// arp.clear forgets its sounding notes without releasing them, so every active voice is released
// here; otherwise those notes would have nothing left to end them.
void Engine::releaseAllForArpChange() noexcept
{
    arp.clear();
    allocator.clearKeys();
    for (auto& v : allocator.pool())
        if (v->active)
            releaseVoice (*v);
    dropPendingNotes();
}

void Engine::dropPendingNotes() noexcept
{
    allocator.dropPendingNotes();
}

bool Engine::setModulationAmount (int modulationIndex, float amount) noexcept
{
    if (graph == nullptr || modulationIndex < 0 || (size_t) modulationIndex >= graph->routeRefs.size())
        return false;
    // Modulations are numbered across the whole graph, and each reference leads to a module and a
    // route within it. The amount is stored as given, with no limits applied.
    auto& ref = graph->routeRefs[(size_t) modulationIndex];
    if (ref.module == nullptr || ref.index < 0 || (size_t) ref.index >= ref.module->routes.size())
        return false;
    ref.module->routes[(size_t) ref.index].amount = amount;
    return true;
}
} // namespace kt
