// With no voice playing and the host's transport stopped, the engine's own beat clock moves on through
// silence at the tempo each block is given, at the rate the engine is prepared for, until the voices
// have been idle so long that the next note starts the beat afresh: from then on it waits for that note.
#include "PatchBuilder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kt;
using namespace kt::test;

TEST (IdleBeatClock, FollowsEveryTempoAndRateThroughSilence)
{
    struct Segment
    {
        const char* name;
        double tempo;
        double rate;
        int samples;
    };
    // Under two seconds of silence in all.
    const Segment segments[] = {
        { "the default tempo", 120.0, 48000.0, 9600 },
        { "a slower tempo", 90.0, 48000.0, 4800 },
        { "the same tempo again", 90.0, 48000.0, 6400 },
        { "a faster tempo", 174.5, 48000.0, 4800 },
        { "another rate, the same tempo", 174.5, 96000.0, 9600 },
        { "back to the first", 120.0, 44100.0, 8820 },
    };
    TestHost host;
    host.installPatch (PatchBuilder::simpleSynth().patch);
    host.playing = false;
    // A short note, rung out, so that the silence below counts from its end.
    std::vector<float> l, r;
    host.run (l, r, 960, { TestHost::on (0, 60), TestHost::off (480, 60) });
    host.renderSilence (4800);
    ASSERT_EQ (host.engine->activeVoiceCount(), 0);
    ASSERT_FALSE (host.engine->beatStartsAfresh());
    double rate = 48000.0;
    for (const auto& s : segments)
    {
        SCOPED_TRACE (s.name);
        if (s.rate != rate)
        {
            rate = s.rate;
            host.prepareToPlay (rate, 64);
        }
        host.hostTempo = s.tempo;
        const double before = host.engine->transport().beatPosition;
        host.renderSilence (s.samples);
        const double expected = (double) s.samples * s.tempo / 60.0 / s.rate;
        EXPECT_NEAR (host.engine->transport().beatPosition - before, expected, 1.0e-9);
    }

    // Past two seconds the beat stands, and the next note starts it from zero.
    host.renderSilence (2 * 44100);
    ASSERT_TRUE (host.engine->beatStartsAfresh());
    const double standing = host.engine->transport().beatPosition;
    EXPECT_GT (standing, 0.0);
    host.renderSilence (4410);
    EXPECT_EQ (host.engine->transport().beatPosition, standing);
    host.run (l, r, 441, { TestHost::on (0, 60) });
    EXPECT_NEAR (host.engine->transport().beatPosition, 441.0 * 120.0 / 60.0 / 44100.0, 1.0e-9);
}
