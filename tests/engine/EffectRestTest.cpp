// Effect chains sleep once their tails have died away and wake on the next note: tested against the same
// patch whose chain is never allowed to sleep.

#include "PatchBuilder.h"
#include "engine/Engine.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace kt
{
namespace
{
// The real effect, counting the blocks it processes. Asked how long it holds a signal, it answers as the
// effect does, or (the reference) longer than any render, which keeps its chain awake.
class CountingFx : public FxModule
{
public:
    CountingFx (std::unique_ptr<FxModule> effect, bool rests) : inner (std::move (effect)), mayRest (rests) {}

    void prepare (int blockSize, double sampleRate) override { inner->prepare (blockSize, sampleRate); }
    void reset() override { inner->reset(); }
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override
    {
        ++processed;
        inner->process (left, right, numSamples, params, bpm);
    }
    int holdSamples() const noexcept override { return mayRest ? inner->holdSamples() : INT_MAX; }
    bool atRest() const noexcept override { return inner->atRest(); }
    void skip (int numSamples) noexcept override { inner->skip (numSamples); }

    int processed = 0;

private:
    std::unique_ptr<FxModule> inner;
    bool mayRest;
};

std::unique_ptr<FxModule> makeRestingFx (const ModuleDesc& desc)
{
    return std::make_unique<CountingFx> (makeFxModule (desc), true);
}

std::unique_ptr<FxModule> makeWakefulFx (const ModuleDesc& desc)
{
    return std::make_unique<CountingFx> (makeFxModule (desc), false);
}

struct RestCase
{
    const char* name;
    const char* type;
    std::vector<std::pair<const char*, float>> values;
    bool onSend;
};

constexpr int blockSize = 256;
constexpr double rate = 48000.0;

struct Rig
{
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    CountingFx* fx = nullptr;

    Rig (const Patch& patch, Engine::FxFactory factory, bool onSend)
    {
        engine->setModuleFactories (&makeVoiceModule, factory);
        engine->prepare (blockSize, rate);
        engine->load (patch);
        const auto& chain = onSend ? engine->sendBuses()[0].fx : engine->masterEffects();
        fx = dynamic_cast<CountingFx*> (chain[0].get());
    }

    void block (std::vector<float>& out, const std::vector<EngineEvent>& events = {})
    {
        float l[blockSize], r[blockSize];
        engine->render (l, r, blockSize, events);
        for (int i = 0; i < blockSize; ++i)
        {
            out.push_back (l[i]);
            out.push_back (r[i]);
        }
    }
};

class EffectRest : public ::testing::TestWithParam<RestCase>
{
};

Patch patchWith (const RestCase& c)
{
    auto b = test::PatchBuilder::simpleSynth();
    auto effect = test::PatchBuilder::entry (c.type, "fx", 1);
    EXPECT_NE (effect.desc, nullptr);
    if (effect.desc == nullptr)
        return b.patch;
    for (const auto& [name, v] : c.values)
    {
        const int k = effect.desc->paramIndex (name);
        EXPECT_GE (k, 0) << name;
        if (k < 0)
            continue;
        effect.values[(size_t) k] = v;
    }
    if (c.onSend)
    {
        b.send ("bus", -6.0f);
        b.patch.sends.back().fx.push_back (effect);
    }
    else
    {
        b.patch.fx.push_back (effect);
    }
    return b.patch;
}

// How closely a chain that slept follows the one that never did, from the wake on.
void expectSoundsAsTheReference (const std::vector<float>& a, const std::vector<float>& ref, size_t wake)
{
    ASSERT_EQ (a.size(), ref.size());
    float peak = 0.0f, worst = 0.0f;
    size_t worstAt = 0;
    for (size_t i = 0; i < ref.size(); ++i)
    {
        peak = std::max (peak, std::fabs (ref[i]));
        const float d = std::fabs (a[i] - ref[i]);
        if (d > worst)
        {
            worst = d;
            worstAt = i;
        }
    }
    ASSERT_GT (peak, 0.01f);
    EXPECT_LE (worst, 1.0e-6f * peak) << "largest difference at sample " << worstAt / 2 << " (wake at " << wake / 2 << ")";
}

TEST_P (EffectRest, SleepsAfterTheTailAndWakesAsIfItNeverSlept)
{
    const auto& c = GetParam();
    Rig resting (patchWith (c), &makeRestingFx, c.onSend), reference (patchWith (c), &makeWakefulFx, c.onSend);
    ASSERT_NE (resting.fx, nullptr);
    ASSERT_NE (reference.fx, nullptr);

    const std::vector<EngineEvent> on { { 0, EngineEvent::noteOnEvent, 57, 0.8f } };
    const std::vector<EngineEvent> off { { 0, EngineEvent::noteOffEvent, 57, 0.0f } };
    std::vector<float> a, ref;
    a.reserve (1 << 24);
    ref.reserve (1 << 24);
    const auto both = [&] (const std::vector<EngineEvent>& events)
    {
        resting.block (a, events);
        reference.block (ref, events);
    };

    both (on);
    for (int i = 0; i < 40; ++i)
        both ({});
    both (off);

    // Up to 60 s for the tail to fall below -120 dB, then a second asleep.
    const int blocksPerSecond = (int) rate / blockSize;
    int asleepFor = 0;
    for (int i = 0; i < 60 * blocksPerSecond && asleepFor < blocksPerSecond; ++i)
    {
        const int before = resting.fx->processed;
        both ({});
        asleepFor = resting.fx->processed == before ? asleepFor + 1 : 0;
    }
    ASSERT_EQ (asleepFor, blocksPerSecond) << "the chain never went to sleep";
    // The last half second: the limiter's look-ahead has long let out what came before.
    for (size_t i = a.size() - (size_t) (blockSize * blocksPerSecond); i < a.size(); ++i)
        ASSERT_EQ (a[i], 0.0f) << "asleep, the chain sends exact silence";

    // The next note wakes it, without allocating; from then on it sounds as the chain that never slept.
    const size_t wake = a.size();
    const int processedBefore = resting.fx->processed;
    {
        test::AllocGuard guard;
        resting.block (a, on);
        for (int i = 0; i < 2 * blocksPerSecond; ++i)
            resting.block (a, {});
        EXPECT_EQ (guard.count(), 0u);
    }
    reference.block (ref, on);
    for (int i = 0; i < 2 * blocksPerSecond; ++i)
        reference.block (ref, {});
    EXPECT_GT (resting.fx->processed, processedBefore);
    expectSoundsAsTheReference (a, ref, wake);
}

// A chain just made holds nothing: over the silence before the first note it sleeps once its effects have
// settled, long before its hold has passed, and the first note wakes it where it would have been.
TEST_P (EffectRest, FreshChainSleepsAtOnceAndWakesAsIfItNeverSlept)
{
    const auto& c = GetParam();
    Rig resting (patchWith (c), &makeRestingFx, c.onSend), reference (patchWith (c), &makeWakefulFx, c.onSend);
    ASSERT_NE (resting.fx, nullptr);
    ASSERT_NE (reference.fx, nullptr);

    std::vector<float> a, ref;
    const int blocksPerSecond = (int) rate / blockSize;
    a.reserve ((size_t) (4 * blocksPerSecond * blockSize * 2));
    ref.reserve (a.capacity());
    for (int i = 0; i < blocksPerSecond / 2; ++i)
    {
        resting.block (a);
        reference.block (ref);
    }
    // A tenth of a second is the shortest hold of any chain: a fresh one is asleep well within it.
    EXPECT_LT (resting.fx->processed, blocksPerSecond / 10) << "the fresh chain ran on silence";

    const size_t wake = a.size();
    const std::vector<EngineEvent> on { { 0, EngineEvent::noteOnEvent, 57, 0.8f } };
    resting.block (a, on);
    reference.block (ref, on);
    for (int i = 0; i < 2 * blocksPerSecond; ++i)
    {
        resting.block (a);
        reference.block (ref);
    }
    expectSoundsAsTheReference (a, ref, wake);
}

// A chain trusts a quiet output once it has been quiet for as long as its effects can still give
// something out, not for a fixed worst case: a delay for as long as it reaches back (not its whole
// line, seconds; the places beyond the read point are never read at these settings, and asleep it
// writes the silence a running delay would over them), a reverb for its pre-delay and one trip
// through its network (not a second more).
TEST (ChainRest, SleepsOnceQuietForAsLongAsItsEffectsHold)
{
    struct Case
    {
        RestCase effect;
        double shortest, longest; // seconds of quiet output before the chain sleeps
    };
    const auto delay = [] (float timeMs, float feedback)
    {
        return RestCase { "delay", "delay", { { "sync", 0.0f }, { "time", timeMs }, { "feedback", feedback }, { "mix", 0.5f } }, false };
    };
    const Case cases[] = {
        { delay (300.0f, 0.6f), 0.3, 0.3 },
        { delay (1200.0f, 0.4f), 1.2, 1.2 },
        { delay (2500.0f, 0.5f), 2.5, 2.5 },
        { delay (80.0f, 0.7f), 0.1, 0.1 }, // every chain holds a tenth of a second at least
        // The pre-delay's line is a quarter of a second whatever its setting; the hall's network is
        // under a tenth of a second long, the plate's tank under half a second.
        { { "hall", "reverb", { { "type", 1.0f }, { "size", 0.6f }, { "mix", 0.5f } }, false }, 0.25, 0.35 },
        { { "plate", "reverb", { { "type", 0.0f }, { "size", 0.4f }, { "mix", 0.5f } }, false }, 0.25, 0.75 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.effect.type << " " << c.shortest << " s");
        Rig rig (patchWith (c.effect), &makeRestingFx, false);
        ASSERT_NE (rig.fx, nullptr);
        std::vector<float> out;
        out.reserve (1 << 24);
        rig.block (out, { { 0, EngineEvent::noteOnEvent, 57, 0.8f } });
        for (int i = 0; i < 40; ++i)
            rig.block (out);
        rig.block (out, { { 0, EngineEvent::noteOffEvent, 57, 0.0f } });

        // The chain's own output (the meter after the first master effect) is what it judges.
        int lastLoud = -1, asleepAt = -1;
        const int blocks = 60 * (int) rate / blockSize;
        for (int i = 0; i < blocks && asleepAt < 0; ++i)
        {
            const int before = rig.fx->processed;
            rig.block (out);
            if (rig.engine->takeBlockMeters().afterFx[0] >= 1.0e-6f)
                lastLoud = i;
            if (rig.fx->processed == before)
                asleepAt = i;
        }
        ASSERT_GE (asleepAt, 0) << "the chain never went to sleep";
        ASSERT_GE (lastLoud, 0);
        // Counted in whole blocks: the one that was last loud, the one that decides, the first asleep.
        const double quietSeconds = (double) (asleepAt - lastLoud) * blockSize / rate;
        EXPECT_LE (quietSeconds, c.longest + 3.0 * blockSize / rate);
        EXPECT_GE (quietSeconds, c.shortest - 2.0 * blockSize / rate) << "asleep before its effect could have been heard";
    }
}

// The engine says when a block is silence it knew of (the meters then pass it by): never while
// anything sounds, and soon after the tails have died away.
TEST (ChainRest, ABlockIsKnownSilentOnlyWhenItIsAndSoonAfterTheTails)
{
    const RestCase cases[] = {
        { "delay", "delay", { { "sync", 0.0f }, { "time", 300.0f }, { "feedback", 0.6f }, { "mix", 0.5f } }, false },
        { "hall_on_send", "reverb", { { "type", 1.0f }, { "size", 0.6f }, { "mix", 1.0f } }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (patchWith (c), &makeRestingFx, c.onSend);
        std::vector<float> out;
        out.reserve (1 << 24);
        rig.block (out, { { 0, EngineEvent::noteOnEvent, 57, 0.8f } });
        EXPECT_FALSE (rig.engine->renderedSilence());
        for (int i = 0; i < 40; ++i)
            rig.block (out);
        rig.block (out, { { 0, EngineEvent::noteOffEvent, 57, 0.0f } });

        int knownSilent = 0, lastNonZero = -1, firstKnown = -1;
        const int blocks = 60 * (int) rate / blockSize;
        for (int i = 0; i < blocks && knownSilent < 100; ++i)
        {
            const size_t from = out.size();
            rig.block (out);
            bool zeros = true;
            for (size_t k = from; k < out.size(); ++k)
                zeros = zeros && out[k] == 0.0f;
            if (! zeros)
                lastNonZero = i;
            if (rig.engine->renderedSilence())
            {
                ASSERT_TRUE (zeros) << "block " << i << " was called silent but is not";
                firstKnown = firstKnown < 0 ? i : firstKnown;
                ++knownSilent;
            }
        }
        ASSERT_EQ (knownSilent, 100) << "the silence was never known";
        // Within a second of the last sound: the chain's hold and the limiter's look-ahead.
        EXPECT_LE ((double) (firstKnown - lastNonZero) * blockSize / rate, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P (
    EveryKind, EffectRest,
    ::testing::Values (RestCase { "delay_feedback", "delay", { { "sync", 0.0f }, { "time", 300.0f }, { "feedback", 0.8f }, { "mix", 0.5f } }, false },
                       RestCase { "delay_on_send", "delay", { { "sync", 0.0f }, { "time", 500.0f }, { "feedback", 0.6f }, { "mix", 1.0f } }, true },
                       RestCase { "hall", "reverb", { { "type", 1.0f }, { "size", 0.6f }, { "mix", 0.5f } }, false },
                       RestCase { "plate_on_send", "reverb", { { "type", 0.0f }, { "size", 0.4f }, { "mix", 1.0f } }, true },
                       RestCase { "chorus", "chorus", {}, false },
                       RestCase { "flanger", "flanger", { { "feedback", 0.7f } }, false },
                       RestCase { "phaser", "phaser", { { "feedback", 0.7f } }, false },
                       RestCase { "drive", "drive", { { "drive", 12.0f } }, false },
                       RestCase { "eq", "eq", { { "mid_gain", 12.0f }, { "mid_q", 10.0f } }, false },
                       RestCase { "compressor", "compressor", {}, false },
                       RestCase { "multiband", "multiband", {}, false },
                       RestCase { "stereo", "stereo", {}, false }),
    [] (const ::testing::TestParamInfo<RestCase>& info) { return std::string (info.param.name); });
} // namespace
} // namespace kt
