#include "PatchBuilder.h"
#include "support/SameBits.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kt::test
{
namespace
{

// A chord loud enough for the limiter to work hard, with quiet stretches before, between and after, so
// that the limiter passes from idle to limiting and back. The result must not depend on how the host
// cuts the audio into blocks.
struct Rendered
{
    std::vector<float> left, right;
    float maxReduction = 0.0f;
};

Rendered renderChord (int callSize)
{
    TestHost host (1024, 48000.0, false, false);
    auto b = PatchBuilder::simpleSynth (0, 8);
    b.master (12.0f);
    host.installPatch (b.patch);
    std::vector<EngineEvent> events;
    for (int note : { 48, 55, 60, 64, 67 })
    {
        events.push_back (TestHost::on (3000 + 7 * note, note));
        events.push_back (TestHost::off (9000 + 11 * note, note));
    }
    events.push_back (TestHost::on (15000, 72));
    events.push_back (TestHost::off (15500, 72));
    Rendered out;
    host.run (out.left, out.right, 20000, events, callSize);
    out.maxReduction = host.engine->meters().maxReduction;
    return out;
}


TEST (EngineBlockSize, LimitedOutputIsTheSameForEveryBlockCut)
{
    const auto reference = renderChord (1);
    ASSERT_GT (reference.maxReduction, 3.0f); // the limiter really reduced the level
    for (int callSize : { 2, 7, 64, 96, 97, 98, 255, 256, 257, 513, 1024 })
    {
        const auto r = renderChord (callSize);
        EXPECT_TRUE (sameBits (r.maxReduction, reference.maxReduction)) << callSize;
        for (size_t i = 0; i < reference.left.size(); ++i)
        {
            ASSERT_TRUE (sameBits (r.left[i], reference.left[i])) << "blocks of " << callSize << ", sample " << i;
            ASSERT_TRUE (sameBits (r.right[i], reference.right[i])) << "blocks of " << callSize << ", sample " << i;
        }
    }
}

} // namespace
} // namespace kt::test
