#include "PatchBuilder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace kt::test
{
namespace
{
// noise -> vca -> output, the vca opened at once by an envelope with no attack, so that a voice's first
// sample already sounds; quiet enough that the limiter only delays.
Patch instantNoise (int polyphony)
{
    PatchBuilder b;
    b.voice (0, polyphony)
        .module ("noise", "n")
        .module ("env", "e", { { "attack", 0.0f }, { "release", 20.0f } })
        .module ("vca", "v")
        .module ("output", "out")
        .cable ("n", "v")
        .cable ("v", "out")
        .mod ("e", "v", "gain", 1.0f);
    b.master (-24.0f);
    return b.patch;
}

struct TimingCase
{
    const char* what;
    int polyphony;
    EngineEvent event; // its offset is set to k
};

// One voice holds a note from the block's first sample (it may run the block as one stretch); a second
// event comes on sample k of the same block. Until sample k the output is that of the held note alone,
// and from sample k on (behind the limiter's look-ahead) the event is heard.
TEST (NoteTiming, AnEventOnSampleKOfABlockActsFromSampleKForEveryBlockSize)
{
    const TimingCase cases[] = {
        { "a note on an idle voice", 2, TestHost::on (0, 67) },
        { "a note stealing the held voice", 1, TestHost::on (0, 67) },
        { "the held note released", 2, TestHost::off (0, 60) },
    };
    for (const auto& c : cases)
    {
        TestHost host (512, 48000.0, false, false);
        host.installPatch (instantNoise (c.polyphony));
        const int lookAhead = host.engine->outputLimiter().lookAheadSamples();
        ASSERT_GT (lookAhead, 0);
        const int total = 512 + lookAhead;

        // The held note alone sounds from its first sample, which leaves the limiter `delay` samples later.
        std::vector<float> alone, aloneR;
        host.run (alone, aloneR, total, { TestHost::on (0, 60) });
        int delay = 0;
        while (delay < lookAhead && alone[(size_t) delay] == 0.0f)
            ++delay;
        ASSERT_EQ (delay, lookAhead - 1) << c.what;

        std::vector<float> l, r;
        for (int blockSize = 1; blockSize <= 512; ++blockSize)
            for (int k = 0; k < blockSize; ++k)
            {
                host.engine->reset();
                auto second = c.event;
                second.offset = k;
                const int length = k + delay + 1;
                host.run (l, r, length, { TestHost::on (0, 60), second }, blockSize);
                int first = 0;
                while (first < length && l[(size_t) first] == alone[(size_t) first])
                    ++first;
                ASSERT_EQ (first, k + delay) << c.what << ", blocks of " << blockSize << ", sample " << k;
            }
    }
}
} // namespace
} // namespace kt::test
