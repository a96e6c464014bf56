/*
 * Turns key presses and releases into starting, gliding and ending voices. With an active
 * arpeggiator a pressed key goes to it; otherwise playNote picks a voice by the graph's mode. A
 * note that sounds goes through startVoice, which fills the voice's context (pitch, clock,
 * sources, randoms) before startModules, because the modules' start values are computed from that
 * context. When the pool has no idle voice, the note waits in a stolen voice until restartVoice
 * starts it. The allocator's start count orders and seeds the notes, and lastNote carries the
 * pitch from one note to the next for glides.
 */
#include "engine/Engine.h"

#include <cmath>

namespace kt
{
namespace
{
// Zero maps to zero, so a caller must start from a nonzero state or every value drawn would be
// zero.
inline uint32_t xorshift (uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Reads the bits as a signed number and scales to -1..1: 0x40000000 gives 0.5, 0x80000000 gives
// -1.
inline float signedUnit (uint32_t x) noexcept
{
    return (float) ((double) (int32_t) x * (1.0 / 2147483648.0));
}

// True when some route of the module moves a parameter by a value the note starts with (its own
// sources, a macro, its drift). Routes from modules wait for the stretch that runs them, so a module
// with none of these starts from the graph's values themselves, with nothing copied or clamped.
inline bool routesGiveNoteValues (const GraphModule& module) noexcept
{
    for (const auto& r : module.routes)
        if (r.sourceKind == ModRoute::builtinSource || r.sourceKind == ModRoute::macroSource
            || r.sourceKind == ModRoute::driftSource)
            return true;
    return false;
}

} // namespace

bool Engine::arpActive() const noexcept
{
    return graph != nullptr && graph->arpModuleIndex >= 0
           && ! graph->modules[(size_t) graph->arpModuleIndex].bypass;
}

void Engine::noteOn (int note, float velocity) noexcept
{
    if (graph == nullptr)
        return;
    // Done before the arpeggiator or a voice reads the clock, so the note starts on beat zero.
    if (beatStartsAfresh())
        host.beatPosition = 0.0;
    if (arpActive())
    {
        arp.noteOn (note, velocity);
        return;
    }
    playNote (note, velocity);
}

void Engine::playNote (int note, float velocity) noexcept
{
    if (graph == nullptr || allocator.empty())
        return;
    voicesKnownIdle = false; // a voice starts or is stolen

    if (graph->mode == 0)
    {
        if (Voice* idle = allocator.idleVoice())
            startVoice (*idle, note, true, velocity);
        else
            allocator.stealFor (note, velocity);
        return;
    }

    allocator.pressKey (note);

    auto& voice = *allocator.pool().front();
    bool retrigger = true;
    // In legato a held voice only changes pitch; one already released starts its envelopes again.
    if (graph->mode == 2 && voice.active)
        retrigger = voice.released;
    startVoice (voice, note, retrigger, velocity);
}

// Linear routes add straight into the value, while octave routes are summed apart and applied
// afterwards as one factor, so the two kinds may come in any order.
void Engine::computeNoteOnValues (const Voice& voice, const GraphModule& module, float* out) const noexcept
{
    const int n = module.numParams();
    for (int k = 0; k < maxModuleParams; ++k)
        out[k] = module.values[(size_t) k];
    if (module.routes.empty())
        return;

    float octaveSum[maxModuleParams] {};
    bool touched[maxModuleParams] {};
    for (const auto& r : module.routes)
    {
        float source = 0.0f;
        if (r.sourceKind == ModRoute::builtinSource)
            source = voice.context.sources[r.sourceIndex];
        else if (r.sourceKind == ModRoute::macroSource)
            source = macros[(size_t) r.sourceIndex];
        else if (r.sourceKind == ModRoute::driftSource)
            source = voice.context.randoms[r.sourceIndex % 64];
        else
            continue;
        const float v = source * r.amount;
        if (! r.octaves)
        {
            out[r.param] += v;
            touched[r.param] = true;
        }
        else if (r.offset > 0.0f)
        {
            octaveSum[r.param] += v;
            touched[r.param] = true;
        }
    }

    for (int k = 0; k < n; ++k)
    {
        // A parameter no route touched keeps the graph's value, without clamping.
        if (! touched[k])
            continue;
        const auto& d = module.desc->params[(size_t) k];
        if (octaveSum[k] != 0.0f)
        {
            // Value 90 with logOffset 10 and a sum of 1 octave gives 2 * 100 - 10 = 190. The limit
            // of 20 octaves keeps the factor finite, at most about a million.
            const float s = juce::jlimit (-20.0f, 20.0f, octaveSum[k]);
            out[k] = std::exp2 (s) * (out[k] + d.logOffset) - d.logOffset;
        }
        out[k] = std::fmin (d.max, std::fmax (d.min, out[k]));
    }
}

void Engine::startModules (Voice& voice, bool retrigger, bool fresh) noexcept
{
    const auto& g = *graph;
    float routed[maxModuleParams];
    for (size_t i = 0; i < g.modules.size(); ++i)
    {
        // A module no route of the note reaches starts from the graph's values as they stand.
        const auto& record = g.modules[i];
        const float* values = record.values.data();
        if (routesGiveNoteValues (record))
        {
            computeNoteOnValues (voice, record, routed);
            values = routed;
        }
        // The context is shared by all modules of the voice, so the index is set anew before each
        // noteOn.
        voice.context.moduleIndex = (int) i;
        voice.modules[i]->noteOn (voice.context, values, retrigger, fresh);
        if (voice.hasSecondGraph())
            voice.modulesRight[i]->noteOn (voice.context, values, retrigger, fresh);
    }
}

void Engine::startVoice (Voice& voice, int note, bool retrigger, float velocity) noexcept
{
    const auto& g = *graph;
    const bool wasActive = voice.active;

    double startPitch = (double) note;
    // A sounding voice glides from where its pitch is now, an idle one from the last note. A
    // negative lastNote means there is none to glide from, and a retriggered legato note starts on
    // its own pitch.
    if (g.glideMs > 0.0f && lastNote >= 0.0 && ! (g.mode == 2 && retrigger))
        startPitch = wasActive ? voice.context.pitch : lastNote;

    const uint32_t n = allocator.nextStart();
    const uint32_t seed = n * 0x9E3779B9u;

    if (note != voice.note)
        voice.polyPressure = 0.0f;
    // The first sample rendered turns this into an offset that continues the old waveform: with
    // history 0.4 then 0.5 it expects 0.6, and the difference from the new output decays away.
    voice.declickPending = wasActive && retrigger;

    auto& ctx = voice.context;
    // Octaves from note 60: note 72 gives 1, note 48 gives -1.
    const float key = (float) (note - 60) / 12.0f;
    const double beatsPerSample = host.tempo / 60.0 / sampleRate;

    // Gate, velocity, randoms and ctx.pitch stay as they are; rendering moves the pitch on towards
    // targetPitch.
    if (wasActive && ! retrigger)
    {
        voice.note = note;
        voice.targetPitch = note;
        ctx.beatsPerSample = beatsPerSample;
        ctx.beatPosition = host.beatPosition;
        ctx.sources[srcKey] = key;
        ctx.seed = seed;
    }
    else
    {
        // Only an idle voice forgets its last samples; a retriggered one needs them for the
        // declick.
        if (! wasActive)
        {
            voice.history1L = voice.history2L = voice.declickOffsetL = 0.0f;
            voice.history1R = voice.history2R = voice.declickOffsetR = 0.0f;
        }
        voice.note = note;
        voice.targetPitch = note;
        ctx.seed = seed;
        ctx.pitch = startPitch;
        ctx.beatsPerSample = beatsPerSample;
        ctx.beatPosition = host.beatPosition;
        voice.polyPressure = 0.0f;
        ctx.sources[srcGate] = 1.0f;
        ctx.sources[srcVelocity] = velocity;
        ctx.sources[srcKey] = key;
        ctx.sources[srcModwheel] = controls.modWheel;
        ctx.sources[srcRandom] = signedUnit (xorshift (seed != 0 ? seed : 0x9E3779B9u));
        voice.randomState = n * 732466943u + 101u;
        if (voice.randomState == 0)
            voice.randomState = 0x9E3779B9u;
        // Reset before drawing, or the new note would keep randoms of the one before.
        voice.randomsDrawn = 0;
        drawRandoms (voice, g.driftRandoms);
    }

    voice.active = true;
    voicesKnownIdle = false;
    voice.released = false;
    voice.finished = false;
    voice.stealing = false;
    voice.endFade = 1.0f;

    // Read after polyPressure has been settled above, so pressure on an earlier note does not
    // carry over.
    ctx.sources[srcAftertouch] = std::fmax (voice.polyPressure, controls.channelPressure);
    ctx.sources[srcExpression] = controls.expression;
    ctx.sources[srcBreath] = controls.breath;
    ctx.sources[srcBend] = controls.pitchBend;

    startModules (voice, retrigger, ! wasActive);

    voice.startOrder = allocator.startCount();
    lastNote = note;
}

// Draws the note's randoms up to `count`, continuing the sequence where the last draw stopped: only
// the drift routes read them, so a note draws no more than its graph's routes need.
void Engine::drawRandoms (Voice& voice, int count) noexcept
{
    uint32_t state = voice.randomState;
    // With 4 drawn, a count of 6 fills places 4 and 5, and a count of 3 draws nothing.
    for (int i = voice.randomsDrawn; i < count; ++i)
    {
        state = xorshift (state);
        voice.context.randoms[i] = signedUnit (state);
    }
    voice.randomState = state;
    voice.randomsDrawn = juce::jmax (voice.randomsDrawn, count);
}

void Engine::restartVoice (Voice& voice) noexcept
{
    // Cleared first, so that startVoice treats the voice as idle: clean history, no declick,
    // modules started fresh.
    voice.active = false;
    voice.stealing = false;
    if (voice.pendingNote < 0)
        return;
    startVoice (voice, voice.pendingNote, true, voice.pendingVelocity);
    voice.pendingNote = -1;
    // The key was lifted while the note waited. The release has to follow startVoice, which clears
    // the released mark.
    if (voice.pendingReleased)
        releaseVoice (voice);
}

// The voice stays active: rendering ends it once no module used as a source is still active.
void Engine::releaseVoice (Voice& voice) noexcept
{
    voice.released = true;
    voice.context.sources[srcGate] = 0.0f;
    for (auto& m : voice.modules)
        m->noteOff();
    for (auto& m : voice.modulesRight)
        m->noteOff();
}

void Engine::releaseNote (int note) noexcept
{
    if (graph == nullptr || allocator.empty())
        return;

    if (graph->mode == 0)
    {
        for (auto& v : allocator.pool())
            if (v->active && ! v->released && v->note == note)
                releaseVoice (*v);
        // The note may also be waiting in a stolen voice, which the loop above does not match by
        // its pending note.
        allocator.releasePending (note);
        return;
    }

    const auto& keys = allocator.heldKeys();
    if (keys.empty())
        return;
    // Taken before the lift, since only lifting the last key in the list changes what sounds. With
    // 60 and 64 held, lifting 64 returns to 60 without a retrigger and at the velocity already
    // playing; lifting 60 leaves 64 sounding.
    const int top = keys.back();
    allocator.liftKey (note);

    auto& voice = *allocator.pool().front();
    if (note == top && voice.active)
    {
        if (! keys.empty())
            startVoice (voice, keys.back(), false, voice.context.sources[srcVelocity]);
        else
            releaseVoice (voice);
    }
}
} // namespace kt
