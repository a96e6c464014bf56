/*
 * Renders whole performances on prepared engines and checks that the audio path leaves the heap
 * alone while still producing finite sound. Both tests keep one order: engines, buffers and event
 * arrays are built first, an inner scope then holds the allocation guard around the rendering, and
 * the expectations run once it has closed. Results leave that scope in plain locals, because a
 * failing expectation's message may itself allocate.
 */
#include "support/AllocCounter.h"
#include "support/PerfScenarios.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kt
{
namespace
{
using test::PerfScenario;

struct ScenarioCase
{
    PerfScenario scenario;
    int blockSize;
    bool strummed = false; // the notes one after another, started inside blocks
};

class ScenarioAllocationTest : public ::testing::TestWithParam<ScenarioCase>
{
};

// Note-ons, a second of sound, note-offs and the release: all of it on the audio path, none of it
// may touch the heap, and what comes out stays finite and is not silence.
TEST_P (ScenarioAllocationTest, RendersWithoutAllocating)
{
    const auto [scenario, blockSize, strummed] = GetParam();
    auto engine = test::makePerfEngine (scenario, blockSize);
    ASSERT_NE (engine->compiledGraph(), nullptr);

    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    EngineEvent ons[32], offs[32];
    // The note-offs reuse the data of the note-ons, and are made before the guard exists. A
    // strummed case does not render ons itself but still needs count and offs for its release.
    const int count = test::perfScenarioNoteOns (scenario, ons, 32);
    for (int i = 0; i < count; ++i)
        offs[i] = { 0, EngineEvent::noteOffEvent, ons[i].data, 0.0f };

    // Whole blocks only: 64 gives 750 blocks, or 48000 samples, while 512 gives 93, or 47616. The
    // release below takes half, 375 or 46 blocks.
    const int blocksPerSecond = 48000 / blockSize;
    bool finite = true;
    float peak = 0.0f;
    int sounding = 0;
    std::size_t allocations = 0;
    {
        test::AllocGuard guard;
        if (strummed)
            test::startStaggeredPerfNotes (*engine, scenario, l.data(), r.data(), blockSize);
        else
            engine->render (l.data(), r.data(), blockSize, ons, count);
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            engine->render (l.data(), r.data(), blockSize, nullptr, 0);
            for (int i = 0; i < blockSize; ++i)
            {
                // finite stays false after the first bad sample. It is needed beside peak because
                // fmax returns the other operand when one is NaN, so a NaN could leave no trace
                // there.
                finite = finite && std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]);
                peak = std::fmax (peak, std::fmax (std::fabs (l[(size_t) i]), std::fabs (r[(size_t) i])));
            }
        }
        // Read while the notes are still held, as voices may end once the note-offs arrive.
        sounding = engine->activeVoiceCount();
        engine->render (l.data(), r.data(), blockSize, offs, count);
        for (int b = 0; b < blocksPerSecond / 2; ++b)
            engine->render (l.data(), r.data(), blockSize, nullptr, 0);
        allocations = guard.count();
    }

    EXPECT_EQ (allocations, 0u) << test::perfScenarioName (scenario);
    EXPECT_TRUE (finite) << test::perfScenarioName (scenario);
    EXPECT_GT (peak, 1.0e-3f) << test::perfScenarioName (scenario);
    EXPECT_EQ (sounding, test::perfScenarioVoices (scenario)) << test::perfScenarioName (scenario);
    EXPECT_EQ (engine->meters().blowUps, 0) << test::perfScenarioName (scenario);
}

INSTANTIATE_TEST_SUITE_P (Scenarios, ScenarioAllocationTest,
                          ::testing::Values (ScenarioCase { PerfScenario::simple, 64 }, ScenarioCase { PerfScenario::simple, 512 },
                                             ScenarioCase { PerfScenario::worstCase, 64 }, ScenarioCase { PerfScenario::worstCase, 512 },
                                             ScenarioCase { PerfScenario::physical, 64 }, ScenarioCase { PerfScenario::physical, 512 },
                                             ScenarioCase { PerfScenario::wavetable, 64 }, ScenarioCase { PerfScenario::wavetable, 512 },
                                             ScenarioCase { PerfScenario::simple, 64, true }, ScenarioCase { PerfScenario::worstCase, 64, true },
                                             ScenarioCase { PerfScenario::physical, 64, true },
                                             ScenarioCase { PerfScenario::wavetable, 64, true }),
                          [] (const auto& info)
                          {
                              // Both the strummed mark and the block size are needed, since
                              // GoogleTest wants unique names: a scenario appears as name_64,
                              // name_512 and name_strummed_64.
                              return std::string (test::perfScenarioName (info.param.scenario))
                                     + (info.param.strummed ? "_strummed_" : "_") + std::to_string (info.param.blockSize);
                          });

// Handing every sounding voice of one worst-case engine over to another is also audio-thread work.
TEST (ScenarioAllocationTest, TakeOverWithSoundingVoicesDoesNotAllocate)
{
    constexpr int blockSize = 256;
    auto old = test::makePerfEngine (PerfScenario::worstCase, blockSize);
    auto next = test::makePerfEngine (PerfScenario::worstCase, blockSize);
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    test::startPerfNotes (*old, PerfScenario::worstCase, l.data(), r.data(), blockSize);
    // Without sounding voices the hand-over would have nothing to move and the test would prove
    // little.
    ASSERT_EQ (old->activeVoiceCount(), 16);

    std::size_t allocations = 0;
    bool finite = true;
    {
        test::AllocGuard guard;
        next->takeOverFrom (*old);
        for (int b = 0; b < 20; ++b)
        {
            next->render (l.data(), r.data(), blockSize, nullptr, 0);
            for (int i = 0; i < blockSize; ++i)
                finite = finite && std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]);
        }
        allocations = guard.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (finite);
    // No note-off was sent, so the 20 blocks (5120 samples) should end with as many voices as were
    // handed over.
    EXPECT_EQ (next->activeVoiceCount(), 16);
}
} // namespace
} // namespace kt
