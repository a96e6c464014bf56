/*
 * Takes a fixed list of effect kinds through the module catalogue and the factory and checks what
 * must hold for each of them at its default settings. A local helper looks a kind up, makes the
 * effect, prepares it and pairs it with its default parameters, so the tests can process straight
 * away. They cover the class made, allocation, output level and meter count, recovery through
 * reset, and silence.
 */
#include "FxTestSignals.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kt;
using namespace kt::fxtest;

namespace
{
const char* const effectKinds[] = { "chorus", "delay", "reverb", "phaser", "flanger", "eq",
                                    "peq", "drive", "compressor", "multiband", "scope", "stereo" };

struct Made
{
    std::unique_ptr<FxModule> fx;
    std::vector<float> params;
};

// An unknown kind, or one the factory makes nothing for, comes back with a null fx, so callers
// assert on it before use. Blocks passed to process later stay within blockSize.
Made make (const char* kind, int blockSize, double rate)
{
    Made m;
    const auto* desc = findModuleDesc (kind, 1);
    if (desc == nullptr)
        return m;
    m.fx = makeFxModule (*desc);
    m.params = defaultParams (kind);
    if (m.fx != nullptr)
        m.fx->prepare (blockSize, rate);
    return m;
}
} // namespace

TEST (FxModuleFactory, EveryEffectKindMakesItsClass)
{
    for (const char* kind : effectKinds)
    {
        const auto* desc = findModuleDesc (kind, 1);
        ASSERT_NE (desc, nullptr) << kind;
        auto fx = makeFxModule (*desc);
        ASSERT_NE (fx, nullptr) << kind;
        const bool drawsTrace = std::string (kind) == "scope" || std::string (kind) == "stereo" || std::string (kind) == "peq";
        EXPECT_EQ (dynamic_cast<FxWithDisplay*> (fx.get()) != nullptr, drawsTrace) << kind;
    }
    // A catalogue entry that is not an effect must give null from the factory, not some default
    // effect.
    const auto* lfo = findModuleDesc ("lfo", 0);
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (makeFxModule (*lfo), nullptr);
}

TEST (FxModuleFactory, DefaultsProcessWithoutAllocationAtCommonRates)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const char* kind : effectKinds)
        {
            auto m = make (kind, 512, rate);
            ASSERT_NE (m.fx, nullptr) << kind;
            auto s = noise ((size_t) rate / 2, 51, 0.5f);
            float meters[8];
            int count = 0;
            {
                // The effect and the noise are made before the guard starts, so only process,
                // meters and reset are counted.
                test::AllocGuard guard;
                // Blocks of 500 stay under the prepared 512 and can leave a short last one: at
                // 44.1 kHz, 22050 samples make 44 blocks and one of 50.
                for (size_t pos = 0; pos < s.size(); pos += 500)
                {
                    const int n = (int) std::min<size_t> (500, s.size() - pos);
                    m.fx->process (s.left.data() + pos, s.right.data() + pos, n, m.params.data(), 120.0);
                    count = m.fx->meters (meters);
                }
                m.fx->reset();
                EXPECT_EQ (guard.count(), 0u) << kind << " at " << rate;
            }
            EXPECT_TRUE (allFinite (s)) << kind << " at " << rate;
            // Noise of amplitude 0.5 has an rms near 0.29, so this bound leaves about 17 dB of
            // gain before a runaway fails.
            EXPECT_LT (rms (s.left, 0, s.size()), 2.0) << kind << " at " << rate;
            const int expected = std::string (kind) == "compressor" ? 2 : std::string (kind) == "multiband" ? 6 : std::string (kind) == "stereo" ? 7 : 0;
            EXPECT_EQ (count, expected) << kind;
        }
    }
}

TEST (FxModuleFactory, ChainRecoversAfterANonFiniteBlock)
{
    // The chain resets every effect after a block with a non-finite value; the next blocks are clean.
    for (const char* kind : effectKinds)
    {
        auto m = make (kind, 256, 48000.0);
        ASSERT_NE (m.fx, nullptr) << kind;
        auto bad = noise (256, 52, 0.5f);
        bad.left[10] = std::numeric_limits<float>::quiet_NaN();
        bad.right[200] = std::numeric_limits<float>::infinity();
        m.fx->process (bad.left.data(), bad.right.data(), 256, m.params.data(), 120.0);
        // Without the reset, a NaN held in a feedback path or filter would carry on into the
        // blocks that follow.
        m.fx->reset();
        auto s = noise (48000, 53, 0.5f);
        run (*m.fx, s, m.params.data());
        EXPECT_TRUE (allFinite (s)) << kind;
        float meters[8];
        const int count = m.fx->meters (meters);
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE (std::isfinite (meters[i])) << kind << " meter " << i;
    }
}

TEST (FxModuleFactory, SilenceInGivesSilenceOut)
{
    for (const char* kind : effectKinds)
    {
        auto m = make (kind, 256, 48000.0);
        ASSERT_NE (m.fx, nullptr) << kind;
        Stereo s (4800);
        run (*m.fx, s, m.params.data());
        for (size_t i = 0; i < s.size(); ++i)
        {
            ASSERT_LT (std::abs (s.left[i]), 1e-9f) << kind << " at " << i;
            ASSERT_LT (std::abs (s.right[i]), 1e-9f) << kind << " at " << i;
        }
    }
}
