// The engine's foresight of what a patch costs: the whole factory bank well within real time, the
// heavy patches of the bad-input cases plainly beyond it, and the counts it is built from.

#include "BankFiles.h"
#include "PatchBuilder.h"
#include "engine/RenderCost.h"

#include <gtest/gtest.h>

namespace kt
{
namespace
{
Patch withCopies (const char* type, int count, int polyphony, int side = 0,
                  std::initializer_list<std::pair<const char*, float>> values = {})
{
    auto b = test::PatchBuilder::simpleSynth (0, polyphony);
    auto patch = b.patch;
    for (int c = 0; c < count; ++c)
        (side == 0 ? patch.modules : patch.fx).push_back (test::PatchBuilder::entry (type, "c" + juce::String (c), side, values));
    return patch;
}
} // namespace

// A kind added to the catalogue without a measured cost would be foreseen free.
TEST (RenderCost, EveryKindButTheOutputHasACost)
{
    for (const auto& desc : moduleDescs())
    {
        if (desc.type != "output")
        {
            EXPECT_GT (moduleNanosecondsPerSample (desc), 0.0) << desc.type << " side " << desc.side;
        }
    }
}

TEST (RenderCost, TheFactoryBankIsForeseenWellWithinRealTime)
{
    for (const auto& name : bankfiles::soundNames())
    {
        const auto patch = parsePatch (bankfiles::soundText (name));
        ASSERT_TRUE (patch.errors.isEmpty()) << name;
        const auto cost = foreseeRenderCost (patch, 96000.0);
        EXPECT_LT (cost.coreShare, 0.5) << patch.name;
        EXPECT_TRUE (renderCostNotice (patch, 96000.0).isEmpty()) << patch.name;
    }
}

TEST (RenderCost, ItGrowsWithVoicesUnisonEffectsRoutesAndTheRate)
{
    const auto base = foreseeRenderCost (withCopies ("osc", 100, 8), 48000.0);
    EXPECT_EQ (base.voices, 8);

    auto mono = withCopies ("osc", 100, 8);
    mono.voice.mode = 1;
    EXPECT_EQ (foreseeRenderCost (mono, 48000.0).voices, 1);
    EXPECT_NEAR (foreseeRenderCost (mono, 48000.0).coreShare * 8.0, base.coreShare, 1e-12);

    EXPECT_NEAR (foreseeRenderCost (withCopies ("osc", 100, 8), 96000.0).coreShare, 2.0 * base.coreShare, 1e-12);
    EXPECT_GT (foreseeRenderCost (withCopies ("osc", 100, 8, 0, { { "unison", 7.0f } }), 48000.0).coreShare, 6.0 * base.coreShare);

    // An effect runs once per chain, not per voice; a send's chain counts as the master's does.
    auto sent = test::PatchBuilder::simpleSynth().send ("space").sendFx ("reverb", "verb").patch;
    auto master = test::PatchBuilder::simpleSynth().fx ("reverb", "verb").patch;
    EXPECT_NEAR (foreseeRenderCost (sent, 48000.0).coreShare, foreseeRenderCost (master, 48000.0).coreShare, 1e-12);
    auto poly16 = master;
    poly16.voice.polyphony = 16;
    const double voiceShare = foreseeRenderCost (test::PatchBuilder::simpleSynth().patch, 48000.0).coreShare;
    EXPECT_NEAR (foreseeRenderCost (poly16, 48000.0).coreShare - foreseeRenderCost (master, 48000.0).coreShare, voiceShare, 1e-12);

    auto routed = withCopies ("filter", 4, 8);
    const double unrouted = foreseeRenderCost (routed, 48000.0).coreShare;
    routed.modulations.push_back ({ "env1", "c0", "cutoff", {}, 0.5f });
    EXPECT_NEAR (foreseeRenderCost (routed, 48000.0).coreShare - unrouted, routeNanosecondsPerSample() * 8 * 48000.0e-9, 1e-12);
}

// The heavy patches that loaded silently: thousands of reverbs, thousands of unison oscillators.
TEST (RenderCost, PatchesPlainlyBeyondRealTimeGetANotice)
{
    struct Case
    {
        Patch patch;
        const char* says;
    };
    const Case cases[] = {
        { withCopies ("reverb", 2000, 8, 1), "about 2 times" },
        { withCopies ("osc", 4096, 16, 0, { { "unison", 7.0f } }), "about 35 times" },
        { withCopies ("string", 100, 16), "about 3 times" },
    };
    for (const auto& c : cases)
    {
        const auto notice = renderCostNotice (c.patch, 48000.0);
        EXPECT_TRUE (notice.startsWith ("This patch needs about ")) << notice;
        EXPECT_TRUE (notice.contains (c.says)) << notice;
    }
    EXPECT_TRUE (renderCostNotice (withCopies ("string", 40, 16), 48000.0).isEmpty());
}
} // namespace kt
