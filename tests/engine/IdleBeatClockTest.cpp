// With no voice playing and the host's transport stopped, the engine's own beat clock moves on through
// silence at the tempo each block is given, at the rate the engine is prepared for: a tempo-synced
// sound started later begins from where that clock stands.
#include "PatchBuilder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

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
}
