#include "FxTestSignals.h"
#include "core/Avx2Dispatch.h"
#include "dsp/effects/ChorusFx.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace kt;
using namespace kt::fxtest;

// The effects whose sample work runs in vector lanes must sound the same bit for bit on the AVX2 and
// the baseline kernels: with their settings moving halfway through, in blocks that end inside and on
// the lanes' and the chunks' boundaries.
namespace
{
struct WidthCase
{
    std::string name;
    std::function<std::unique_ptr<FxModule>()> make;
    const char* kind;
    std::vector<std::pair<const char*, float>> first, second;
    int block;
    double rate = 48000.0;
};

Stereo render (const WidthCase& c, bool wide)
{
    const simd::BaselineOnly baseline (! wide);
    auto fx = c.make();
    fx->prepare (512, c.rate);
    auto paramsOf = [&c] (const std::vector<std::pair<const char*, float>>& settings)
    {
        auto p = defaultParams (c.kind);
        for (const auto& [id, value] : settings)
            p[(size_t) paramIndex (c.kind, id)] = value;
        return p;
    };
    const auto first = paramsOf (c.first), second = paramsOf (c.second);
    Stereo s = noise (12000, 11, 0.5f);
    for (size_t i = 2000; i < 2600; ++i) // a stretch of silence in the middle of the first half
        s.left[i] = s.right[i] = 0.0f;
    for (size_t pos = 0; pos < s.size(); pos += (size_t) c.block)
    {
        const int n = (int) std::min ((size_t) c.block, s.size() - pos);
        fx->process (s.left.data() + pos, s.right.data() + pos, n, (pos < s.size() / 2 ? first : second).data(), 120.0);
    }
    return s;
}
} // namespace

TEST (FxVectorWidths, EffectsSoundAlikeOnEitherWidth)
{
    if (! simd::processorHasAvx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    const auto chorus = [] { return std::make_unique<ChorusFx>(); };
    const std::vector<WidthCase> cases = {
        { "chorus", chorus, "chorus", { { "depth", 1.0f }, { "rate", 4.0f }, { "mix", 0.6f }, { "width", 1.5f } },
          { { "depth", 0.3f }, { "rate", 0.2f }, { "mix", 1.0f }, { "width", 0.0f } }, 512 },
        { "chorus, odd blocks", chorus, "chorus", { { "depth", 0.7f }, { "rate", 9.0f }, { "mix", 0.4f } },
          { { "depth", 0.0f }, { "rate", 1.0f }, { "mix", 0.8f }, { "width", 2.0f } }, 37 },
        { "chorus, short blocks", chorus, "chorus", { { "depth", 0.5f }, { "rate", 30.0f } }, { { "depth", 1.0f } }, 7 },
        // At 96 kHz a read's two samples lie two apart.
        { "chorus at 96 kHz", chorus, "chorus", { { "depth", 1.0f }, { "rate", 4.0f }, { "mix", 0.6f }, { "width", 1.5f } },
          { { "depth", 0.3f }, { "rate", 0.2f }, { "mix", 1.0f }, { "width", 0.0f } }, 512, 96000.0 },
        { "chorus at 96 kHz, odd blocks", chorus, "chorus", { { "depth", 0.7f }, { "rate", 9.0f }, { "mix", 0.4f } },
          { { "depth", 0.0f }, { "rate", 1.0f }, { "mix", 0.8f }, { "width", 2.0f } }, 37, 96000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Stereo wide = render (c, true);
        const Stereo narrow = render (c, false);
        ASSERT_GT (rms (wide.left, 6000, 12000), 1.0e-3);
        EXPECT_EQ (wide.left, narrow.left);
        EXPECT_EQ (wide.right, narrow.right);
    }
}
