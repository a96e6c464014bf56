#pragma once

#include "core/SampleBuffer.h"
#include "core/DisplaySnapshot.h"
#include "patch/ModuleDesc.h"

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

namespace kt
{
// What a voice offers its modules each sample. Owned by the voice.
struct VoiceContext
{
    double sampleRate = 48000.0;
    double pitch = 60.0;          // sounding note, fractional MIDI note number
    double bendSemitones = 0.0;
    double beatsPerSample = 0.0;
    double beatPosition = 0.0;
    // velocity, key, random, modwheel, gate, aftertouch, expression, breath, bend
    float sources[9] {};
    float randoms[64] {};         // per-note values in -1..1, drawn for the drift routes that read them
    uint32_t seed = 0;
    int moduleIndex = 0;
    int channel = -1;             // -1 single graph, 0 left, 1 right
};

class VoiceModule;

// The longest stretch of samples a voice module's process and processTogether are given at once.
// Each call costs its module a fixed setup (held-parameter checks, designs, dispatch) and the engine
// a pass over the voice's plan, and a pass through every module's code: stretches this long keep
// those costs, and the instruction cache misses of a graph's many modules, small against the
// per-sample work. Modules size their stretch scratch from it.
inline constexpr int maxVoiceStretch = 128;

// A stretch up to this long that a module runs on its own may go through the module's joint body
// (the one processTogether runs several voices through) as a group of one, with the same results,
// instead of a body kept for single voices. Such stretches are the ones a note start cuts (a starting
// voice catching up to the others): the single-voice body's code then stays out of a note-on block,
// where it would be fetched from memory for a few samples' work. Longer stretches on their own (a
// mono line) keep the single-voice body, which costs less per sample.
inline constexpr int shortStretchMost = 16;

// The arguments of one VoiceModule::process call.
struct ProcessCall
{
    static constexpr int maxInputs = 16;
    VoiceModule* instance = nullptr;
    float* out = nullptr;
    const float* inputs[maxInputs];
    int numInputs = 0;
    const float* params = nullptr;
    int paramStride = 0;
    int count = 0;
    const double* pitchAt = nullptr;
    const double* beatAt = nullptr;
    VoiceContext* context = nullptr;
};

// A module that runs inside each voice, one instance per voice and channel.
class VoiceModule
{
public:
    virtual ~VoiceModule() = default;

    virtual void prepare (double sampleRate) { juce::ignoreUnused (sampleRate); }
    virtual void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
    {
        juce::ignoreUnused (ctx, params, retrigger, fresh);
    }
    virtual void noteOff() {}
    // One sample. inputs: one sum per extra input port; params: current modulated values.
    virtual float tick (const float* inputs, const float* params, VoiceContext& ctx) = 0;
    // count samples at once, giving the same values as count calls of tick. inputs: numInputs pointers
    // (one per extra input port, count values each, never null). params: one set for every sample when
    // paramStride is 0, else one set per sample, paramStride floats apart. pitchAt / beatAt: the
    // context's pitch and beat position of each sample.
    virtual void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                          int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
    }
    // The process calls of several voices at once: calls[0] is this instance's, the others are other
    // instances' (of any kind) for the same stretch. Makes the leading calls it can run together,
    // with exactly the results of making them one by one, and returns how many it made (0: none).
    virtual int processTogether (const ProcessCall* calls, int count) noexcept
    {
        juce::ignoreUnused (calls, count);
        return 0;
    }
    // True when the calls of voices that started a few samples apart (stretches that end on the same
    // sample, of unequal counts) are best given whole: processTogether runs them together, or its joint
    // path runs each voice on its own anyway, so that one call per voice costs least. For other modules
    // the engine runs the leading samples of the longer calls on their own first, so that the calls
    // they are given together are of one length.
    virtual bool joinsUnequalCounts() const noexcept { return false; }
    virtual bool isActive() const { return false; }
    // True when isActive() is certain to hold after each of the next count samples, run with these
    // parameters held still: a released voice that reads such a module cannot finish over them, so it
    // may run them as one stretch. False when not active, or when the module cannot tell in advance.
    virtual bool staysActiveFor (const float* params, int count) const noexcept
    {
        juce::ignoreUnused (params, count);
        return false;
    }
    virtual int currentStep() const { return -1; }
    virtual void displayValues (float& a, float& b) const
    {
        a = -1.0f;
        b = -1.0f;
    }
    virtual void setSample (const dsp::SampleBuffer* sample) { juce::ignoreUnused (sample); }
    virtual int modes (float* freqs, float* gains, int maxCount) const
    {
        juce::ignoreUnused (freqs, gains, maxCount);
        return 0;
    }

    float output = 0.0f;
    // In the second (right) graph of a stereo voice: the main graph's instance of the same module,
    // which always runs the same samples just before this one does (null in the main graph and in a
    // voice without a second graph). A module may take over work that does not depend on the channel.
    VoiceModule* twin = nullptr;

protected:
    // The loop behind process: M's own tick (no virtual call when M is the module's final class, so
    // the compiler can inline it and keep constant parameters out of the loop).
    template <typename M>
    static void processByTicks (M& module, float* out, const float* const* inputs, int numInputs, const float* params,
                                int paramStride, int count, const double* pitchAt, const double* beatAt,
                                VoiceContext& ctx)
    {
        constexpr int maxInputs = 16;
        float in[maxInputs] {};
        const int ports = numInputs < maxInputs ? numInputs : maxInputs;
        const auto one = [&] (int j, const float* p)
        {
            ctx.pitch = pitchAt[j];
            ctx.beatPosition = beatAt[j];
            for (int k = 0; k < ports; ++k)
                in[k] = 0.0f + inputs[k][j];
            if constexpr (std::is_same_v<M, VoiceModule>)
                out[j] = module.tick (in, p, ctx);
            else
                out[j] = module.M::tick (in, p, ctx);
        };
        if (paramStride == 0)
        {
            float local[maxModuleParams];
            for (int k = 0; k < maxModuleParams; ++k)
                local[k] = params[k];
            for (int j = 0; j < count; ++j)
                one (j, local);
        }
        else
        {
            for (int j = 0; j < count; ++j)
                one (j, params + (size_t) j * (size_t) paramStride);
        }
    }
};

// A module that runs on a whole effect chain, one instance per chain position.
class FxModule
{
public:
    virtual ~FxModule() = default;

    // Storage that only some values of a parameter use (a reverb's network of the other type) may be left
    // out. Before prepare, the engine gives the values of the effect's record and the parameters its
    // routes move (those may take any value); prepare then makes room for these alone. An effect never
    // told makes room for every value. Message thread.
    virtual void limitStorageTo (const float* values, std::span<const int32_t> movedParams)
    {
        juce::ignoreUnused (values, movedParams);
    }
    // Whether the storage held now plays value at parameter paramIndex. The thread that prepares.
    virtual bool holdsStorageFor (int paramIndex, float value) const noexcept
    {
        juce::ignoreUnused (paramIndex, value);
        return true;
    }
    // Takes over the storage that other (the same kind, prepared at the same rate: one prepared at
    // another gives nothing) holds and this one lacks, other getting the empty places: pointers change
    // hands, nothing is allocated or freed, and what is taken is in its reset state. With no block
    // running in either.
    virtual void takeStorageFrom (FxModule& other) noexcept { juce::ignoreUnused (other); }

    virtual void prepare (int blockSize, double sampleRate) = 0;
    virtual void reset() = 0;
    virtual void process (float* left, float* right, int numSamples, const float* params, double bpm) = 0;
    virtual int meters (float* out) const
    {
        juce::ignoreUnused (out);
        return 0;
    }

    // The longest a signal can stay inside the effect before any of it reaches the output (a delay line's
    // length), in samples: a chain trusts a silent output only after this long.
    virtual int holdSamples() const noexcept { return 0; }

    // Whether the effect's slow followers (level matching, gain reduction) have come to where silence
    // leads them, so that a chain may sleep without changing how it answers the next input.
    virtual bool atRest() const noexcept { return true; }

    // The chain sleeps on silence and does not call process: an effect whose modulation runs free moves
    // it on by numSamples here, so that it wakes where it would have been.
    virtual void skip (int numSamples) noexcept { juce::ignoreUnused (numSamples); }
};

// Effects that draw a trace receive a display ring at prepare (null when none was free).
class FxWithDisplay : public FxModule
{
public:
    DisplaySnapshot::Scope* display = nullptr;
};

std::unique_ptr<VoiceModule> makeVoiceModule (const ModuleDesc& desc);
// Copies the whole playing state of from into to when both are the same kind of module and that kind
// holds its state in fixed-size members (no allocation). Returns false, changing nothing, otherwise;
// with to null, only tells whether from's kind can be copied. The twin link of to is kept.
bool copyVoiceModuleState (VoiceModule* to, const VoiceModule& from) noexcept;
// The bytes of the module's object: its class's size when it is exactly one of the classes
// makeVoiceModule makes, else the base class's (all that is known to be there).
size_t voiceModuleBytes (const VoiceModule& module) noexcept;
std::unique_ptr<FxModule> makeFxModule (const ModuleDesc& desc);
} // namespace kt
