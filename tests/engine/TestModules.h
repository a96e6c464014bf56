#pragma once

// Small, predictable module classes that stand in for the signal processing, so that the
// engine's graph, routing, note handling and guards can be checked on exact numbers.

#include "core/Module.h"

#include <cmath>
#include <functional>
#include <vector>

namespace kt::test
{
struct NoteOnCall
{
    int module = 0;
    int channel = 0;
    double pitch = 0.0;
    bool retrigger = false;
    bool fresh = false;
    float velocity = 0.0f;
    float firstParams[8] {};
};

// What the test modules saw, for the current test. Reserved up front so logging never allocates.
struct TestLog
{
    std::vector<NoteOnCall> noteOns;
    int noteOffs = 0;
    // A value the "lfo" stand-in outputs, settable by the test.
    float controlValue = 0.0f;
    // What the "noise" stand-in outputs (may be huge or not finite).
    float wildValue = 0.0f;

    static TestLog& get()
    {
        static TestLog log;
        return log;
    }
    void clear()
    {
        noteOns.clear();
        noteOns.reserve (100000);
        noteOffs = 0;
        controlValue = 0.0f;
        wildValue = 0.0f;
    }
};

// Remembers its last parameters and inputs; passes its first input through.
class ProbeModule : public VoiceModule
{
public:
    float tick (const float* inputs, const float* params, VoiceContext&) override
    {
        for (int k = 0; k < maxModuleParams; ++k)
            lastParams[k] = params[k];
        lastInputs[0] = inputs[0];
        lastInputs[1] = inputs[1];
        ++ticks;
        return inputs[0];
    }
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override
    {
        auto& log = TestLog::get();
        if (log.noteOns.size() < log.noteOns.capacity())
        {
            NoteOnCall c { ctx.moduleIndex, ctx.channel, ctx.pitch, retrigger, fresh, ctx.sources[0], {} };
            for (int k = 0; k < 8; ++k)
                c.firstParams[k] = params[k];
            log.noteOns.push_back (c);
        }
        ++noteOnCount;
        lastRetrigger = retrigger;
        lastFresh = fresh;
        for (int k = 0; k < maxModuleParams; ++k)
            noteOnParams[k] = params[k];
    }
    void noteOff() override
    {
        ++TestLog::get().noteOffs;
        ++noteOffCount;
    }

    float lastParams[maxModuleParams] {};
    float noteOnParams[maxModuleParams] {};
    float lastInputs[2] {};
    int ticks = 0;
    int noteOnCount = 0;
    int noteOffCount = 0;
    bool lastRetrigger = false;
    bool lastFresh = false;
};

// "osc": a sine at the voice's pitch; params 4 fine (cents), 5 pitch (st), 6 level.
class ToneModule final : public ProbeModule
{
public:
    void prepare (double rate) override { sampleRate = rate; }
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override
    {
        ProbeModule::noteOn (ctx, params, retrigger, fresh);
        if (fresh)
            phase = 0.0;
    }
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override
    {
        ProbeModule::tick (inputs, params, ctx);
        const double note = ctx.pitch + ctx.bendSemitones + params[5] + params[4] / 100.0;
        const double hz = 440.0 * std::exp2 ((note - 69.0) / 12.0);
        phase += hz / sampleRate;
        phase -= std::floor (phase);
        return (float) (params[6] * std::sin (2.0 * juce::MathConstants<double>::pi * phase));
    }
    double sampleRate = 48000.0;
    double phase = 0.0;
};

// "env": 1 while held, then a linear fall over `release` ms; holds the voice while above 0.
class GateEnvModule final : public ProbeModule
{
public:
    void prepare (double rate) override { sampleRate = rate; }
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override
    {
        ProbeModule::noteOn (ctx, params, retrigger, fresh);
        held = true;
        if (retrigger)
            level = 1.0f;
    }
    void noteOff() override
    {
        ProbeModule::noteOff();
        held = false;
    }
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override
    {
        ProbeModule::tick (inputs, params, ctx);
        if (! held)
            level = std::fmax (0.0f, level - (float) (1000.0 / (std::fmax (1.0f, params[3]) * sampleRate)));
        return level;
    }
    bool isActive() const override { return held || level > 0.0f; }
    void displayValues (float& a, float& b) const override
    {
        a = level;
        b = held ? 1.0f : 0.0f;
    }
    double sampleRate = 48000.0;
    float level = 0.0f;
    bool held = false;
};

// "vca": input times gain.
class GainModule final : public ProbeModule
{
public:
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override
    {
        ProbeModule::tick (inputs, params, ctx);
        return inputs[0] * params[0];
    }
};

// "output": level in dB (−60 is silence) times the summed input; the pan stays in the parameters.
class PlainOutputModule final : public ProbeModule
{
public:
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override
    {
        ProbeModule::tick (inputs, params, ctx);
        const float gain = params[0] <= -59.9f ? 0.0f : std::pow (10.0f, params[0] / 20.0f);
        return inputs[0] * gain;
    }
};

// "lfo": the test's control value.
class ControlModule final : public ProbeModule
{
public:
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override
    {
        ProbeModule::tick (inputs, params, ctx);
        return TestLog::get().controlValue;
    }
};

// "noise": whatever the test asks for, finite or not.
class WildModule final : public ProbeModule
{
public:
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override
    {
        ProbeModule::tick (inputs, params, ctx);
        return TestLog::get().wildValue;
    }
};

// "seq" and "shapes": a step display and a constant 0.5.
class StepModule final : public ProbeModule
{
public:
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override
    {
        ProbeModule::tick (inputs, params, ctx);
        return 0.5f;
    }
    int currentStep() const override { return 3; }
};

// "resonator": reports two modes.
class ModesModule final : public ProbeModule
{
public:
    int modes (float* freqs, float* gains, int maxCount) const override
    {
        const int n = juce::jmin (2, maxCount);
        for (int i = 0; i < n; ++i)
        {
            freqs[i] = 100.0f * (float) (i + 1);
            gains[i] = 0.5f;
        }
        return n;
    }
};

inline std::unique_ptr<VoiceModule> makeTestVoiceModule (const ModuleDesc& desc)
{
    const auto& t = desc.type;
    if (t == "osc" || t == "wavetable")
        return std::make_unique<ToneModule>();
    if (t == "env")
        return std::make_unique<GateEnvModule>();
    if (t == "vca")
        return std::make_unique<GainModule>();
    if (t == "output")
        return std::make_unique<PlainOutputModule>();
    if (t == "lfo")
        return std::make_unique<ControlModule>();
    if (t == "noise")
        return std::make_unique<WildModule>();
    if (t == "seq" || t == "shapes")
        return std::make_unique<StepModule>();
    if (t == "resonator")
        return std::make_unique<ModesModule>();
    if (t == "arp")
        return makeVoiceModule (desc);
    return std::make_unique<ProbeModule>();
}

// Effects: multiply by `gain`, remember their parameters, count calls; a few carry a display ring.
template <typename Base>
class TestFxBase : public Base
{
public:
    void prepare (int blockSize, double rate) override
    {
        preparedBlock = blockSize;
        sampleRate = rate;
    }
    void reset() override { ++resets; }
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override
    {
        for (int k = 0; k < maxModuleParams; ++k)
            lastParams[k] = params[k];
        lastTempo = bpm;
        ++processed;
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = left[i] * gain + add;
            right[i] = right[i] * gain + add;
        }
    }
    int meters (float* out) const override
    {
        for (int i = 0; i < 10; ++i)
            out[i] = (float) (i + 1);
        return 10;
    }

    float gain = 1.0f;
    float add = 0.0f;
    float lastParams[maxModuleParams] {};
    double lastTempo = 0.0;
    int preparedBlock = 0;
    double sampleRate = 0.0;
    int resets = 0;
    int processed = 0;
};

using TestFx = TestFxBase<FxModule>;
using TestDisplayFx = TestFxBase<FxWithDisplay>;

inline std::unique_ptr<FxModule> makeTestFxModule (const ModuleDesc& desc)
{
    const auto& t = desc.type;
    if (t == "scope" || t == "peq" || t == "stereo")
        return std::make_unique<TestDisplayFx>();
    return std::make_unique<TestFx>();
}

template <typename T, typename M>
T* as (const std::unique_ptr<M>& m)
{
    return dynamic_cast<T*> (m.get());
}
} // namespace kt::test
