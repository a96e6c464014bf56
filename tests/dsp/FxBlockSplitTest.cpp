#include "FxTestSignals.h"
#include "dsp/effects/ChorusFx.h"
#include "dsp/effects/CompressorFx.h"
#include "dsp/effects/DelayFx.h"
#include "dsp/effects/PhaserFx.h"
#include "dsp/effects/ReverbFx.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace kt;
using namespace kt::fxtest;

// The effects keep their running state between calls (reverb control stretches, phaser control
// counter, multiband chunks): a signal cut into odd blocks must come out as in whole blocks.
// The reverb networks do nothing per block, so they must match exactly; the phaser and the
// multiband flush or renormalise once a block, which may move the last bits.
namespace
{
constexpr double rate = 48000.0;

struct SplitCase
{
    std::string name;
    std::function<std::unique_ptr<FxModule>()> make;
    const char* kind;
    std::vector<std::pair<const char*, float>> settings;
    float tolerance;
    size_t length = 9000;
};

Stereo runInBlocks (FxModule& fx, const Stereo& in, const float* params, const std::vector<int>& blocks)
{
    Stereo s = in;
    size_t pos = 0;
    for (size_t b = 0; pos < s.size(); ++b)
    {
        const int n = (int) std::min ((size_t) blocks[b % blocks.size()], s.size() - pos);
        fx.process (s.left.data() + pos, s.right.data() + pos, n, params, 120.0);
        pos += (size_t) n;
    }
    return s;
}
} // namespace

TEST (FxBlockSplit, OddBlocksGiveTheSameOutput)
{
    const std::vector<SplitCase> cases = {
        { "hall", [] { return std::make_unique<ReverbFx>(); }, "reverb", { { "type", 1.0f }, { "size", 0.6f }, { "mix", 1.0f }, { "damping", 0.7f } }, 0.0f },
        { "plate", [] { return std::make_unique<ReverbFx>(); }, "reverb", { { "type", 0.0f }, { "size", 0.8f }, { "mix", 1.0f }, { "damping", 0.3f } }, 0.0f },
        { "phaser 12 stages", [] { return std::make_unique<PhaserFx>(); }, "phaser", { { "stages", 3.0f }, { "feedback", 0.7f }, { "mix", 1.0f } }, 1.0e-5f },
        { "phaser 6 stages", [] { return std::make_unique<PhaserFx>(); }, "phaser", { { "stages", 1.0f }, { "feedback", -0.5f } }, 1.0e-5f },
        { "multiband", [] { return std::make_unique<MultibandFx>(); }, "multiband", { { "depth", 1.0f } }, 1.0e-5f },
        // A pre-delay within a block of the ring's length: whole blocks take the sample loop, short
        // ones the copies.
        { "plate, longest pre-delay", [] { return std::make_unique<ReverbFx>(); }, "reverb", { { "type", 0.0f }, { "predelay", 250.0f }, { "mix", 0.7f } }, 0.0f, 30000 },
        { "hall, short pre-delay", [] { return std::make_unique<ReverbFx>(); }, "reverb", { { "type", 1.0f }, { "predelay", 3.0f }, { "mix", 0.5f } }, 0.0f },
        // Shorter than a chunk: whole blocks read sample by sample, short ones stage by stage.
        { "delay, 1.2 ms", [] { return std::make_unique<DelayFx>(); }, "delay", { { "time", 1.2f }, { "feedback", 0.8f }, { "ping_pong", 1.0f }, { "mix", 0.7f } }, 0.0f },
        { "delay, 40 ms", [] { return std::make_unique<DelayFx>(); }, "delay", { { "time", 40.0f }, { "feedback", 0.6f }, { "mix", 0.5f } }, 0.0f },
        { "chorus", [] { return std::make_unique<ChorusFx>(); }, "chorus", { { "depth", 1.0f }, { "rate", 4.0f }, { "mix", 0.6f }, { "width", 1.5f } }, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = noise (c.length, 7, 0.5f);
        auto p = defaultParams (c.kind);
        for (const auto& [id, value] : c.settings)
            p[(size_t) paramIndex (c.kind, id)] = value;

        auto whole = c.make();
        auto split = c.make();
        whole->prepare (512, rate);
        split->prepare (512, rate);
        const auto a = runInBlocks (*whole, in, p.data(), { 512 });
        const auto b = runInBlocks (*split, in, p.data(), { 1, 5, 16, 17, 3, 64, 65, 200, 129, 512 });

        int mismatches = 0;
        for (size_t i = 0; i < in.size() && mismatches < 5; ++i)
        {
            const bool same = c.tolerance == 0.0f ? a.left[i] == b.left[i] && a.right[i] == b.right[i]
                                                   : std::abs (a.left[i] - b.left[i]) <= c.tolerance && std::abs (a.right[i] - b.right[i]) <= c.tolerance;
            if (! same)
            {
                ++mismatches;
                ADD_FAILURE() << "sample " << i << ": " << a.left[i] << " / " << a.right[i] << " vs " << b.left[i] << " / " << b.right[i];
            }
        }
        EXPECT_GT (rms (a.left, 4000, 9000), 1.0e-3);
    }
}
