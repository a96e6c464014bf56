/*
 * Plays buffers whose contents make the output readable: on a ramp the output tells the read
 * position, on a buffer of ones it tells the gain. The playback tests share one order of calls:
 * prepare with the engine rate, setSample, noteOn, then render or tick, with the same parameter
 * array passed to both noteOn and the rendering. Expected values are worked out by hand from the
 * region, fade and rate settings, so a changed rule shows up as a wrong sample number.
 */
#include "dsp/voice/SampleModule.h"

#include "dsp/blocks/BuiltinSamples.h"
#include "SourcesTestUtil.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt
{
namespace
{
using test::Params;

// A buffer whose sample i holds i / 1000, so an output tells the read position.
dsp::SampleBuffer rampBuffer (size_t n = 1000, double rate = 48000.0)
{
    // The divisor stays 1000 whatever n is, so one buffer sample is a step of 0.001 in every ramp
    // and the same arithmetic serves all lengths.
    dsp::SampleBuffer b;
    b.sampleRate = rate;
    b.samples.resize (n);
    for (size_t i = 0; i < n; ++i)
        b.samples[i] = (float) i / 1000.0f;
    return b;
}

// Mode 0 plays once and mode 1 loops. Level 1 and track 0 keep the output equal to the buffer's
// values and the rate free of the note; a test of tracking has to set track again afterwards.
Params sampleParams (float start, float end, float mode, float fade)
{
    Params p = test::defaultParams ("sample");
    p[SampleParam::start] = start;
    p[SampleParam::end] = end;
    p[SampleParam::mode] = mode;
    p[SampleParam::fade] = fade;
    p[SampleParam::level] = 1.0f;
    p[SampleParam::track] = 0.0f;
    return p;
}

TEST (SampleModule, CatalogueOrderMatchesParameterIndices)
{
    // Parameters are read from a plain array by position, so an entry moved in the catalogue would
    // make an index reach another parameter without any compile error.
    const char* ids[] = { "sound", "start", "end", "mode", "track", "pitch", "level", "fade" };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (test::paramAt ("sample", ids[i]), i) << ids[i];
}

// Where playback starts, how long it lasts and whether it plays at all.
TEST (SampleModule, RegionRules)
{
    struct Case
    {
        const char* what;
        float start, end;
        bool plays;
        float firstValue;  // the first output (position / 1000)
        int samplesPlayed; // one-shot without fade at rate 1
    };
    // Start and end are shares of the buffer length, taken in either order: 0.75 and 0.25 of 1000
    // samples play positions 250 to 749, which is 500 samples. A region from 0.5 to 0.5011 spans
    // 500 to 501.1, so only positions 500 and 501 are read.
    const Case cases[] = {
        { "whole sound", 0.0f, 1.0f, true, 0.0f, 998 },            // ends 2 samples before the end
        { "start after end plays between them", 0.75f, 0.25f, true, 0.25f, 500 },
        { "equal start and end is silent", 0.5f, 0.5f, false, 0.0f, 0 },
        { "closer than 0.001 is silent", 0.5f, 0.5009f, false, 0.0f, 0 },
        { "short region lasts two samples", 0.5f, 0.5011f, true, 0.5f, 2 },
    };
    auto buffer = rampBuffer();
    for (const auto& c : cases)
    {
        SampleModule m;
        m.prepare (48000.0);
        m.setSample (&buffer);
        auto ctx = test::makeContext();
        Params p = sampleParams (c.start, c.end, 0.0f, 0.0f);
        m.noteOn (ctx, p.data(), true, true);
        EXPECT_EQ (m.isPlaying(), c.plays) << c.what;
        // 1200 samples outlast the longest case of 998, so a one-shot has time to stop by itself
        // before isPlaying is checked.
        const auto out = test::render (m, p, ctx, 1200);
        EXPECT_NEAR (out[0], c.firstValue, 1e-6) << c.what;
        int played = 0;
        // The whole sound starts at position 0, where the ramp itself is 0. The first sample is
        // therefore counted by c.plays, and only from the second on does a zero mean that playback
        // has ended.
        while (played < 1200 && (played == 0 ? c.plays : out[(size_t) played] != 0.0f))
            ++played;
        EXPECT_EQ (played, c.samplesPlayed) << c.what;
        EXPECT_FALSE (m.isPlaying()) << c.what;
    }
}

TEST (SampleModule, OneShotFadesOutOverTheFadeShare)
{
    dsp::SampleBuffer ones;
    // The region stops 2 samples before the end of the buffer, so 1002 samples give a round region
    // of 1000.
    ones.samples.assign (1002, 1.0f);
    SampleModule m;
    m.prepare (48000.0);
    m.setSample (&ones);
    auto ctx = test::makeContext();
    Params p = sampleParams (0.0f, 1.0f, 0.0f, 0.1f); // region 0..1000, fade over the last 100
    m.noteOn (ctx, p.data(), true, true);
    const auto out = test::render (m, p, ctx, 1100);
    EXPECT_FLOAT_EQ (out[900], 1.0f);
    // The gain is the distance left to the region end over the fade length: (1000 - 950) / 100 =
    // 0.5 here, and (1000 - 999) / 100 = 0.01 at the last sample.
    EXPECT_NEAR (out[950], 0.5f, 1e-5);
    EXPECT_NEAR (out[999], 0.01f, 1e-5);
    EXPECT_EQ (out[1000], 0.0f);
    EXPECT_FALSE (m.isPlaying());
}

TEST (SampleModule, LoopCrossfadesIntoTheRegionStart)
{
    // Region 0..1000 of the ramp; fade 0.9 is held to half the region: F = 500.
    auto buffer = rampBuffer (1002);
    SampleModule m;
    m.prepare (48000.0);
    m.setSample (&buffer);
    auto ctx = test::makeContext();
    Params p = sampleParams (0.0f, 1.0f, 1.0f, 0.9f);
    m.noteOn (ctx, p.data(), true, true);
    const auto out = test::render (m, p, ctx, 3000);
    // Inside the zone at m = 750: t = 0.5, blend of 0.75 and the point 250 after the start.
    EXPECT_NEAR (out[750], 0.5f * 0.75f + 0.5f * 0.25f, 1e-5);
    // After the first pass the loop resumes at lo + F = 500, where the crossfade left off.
    EXPECT_NEAR (out[1000], 0.5f, 1e-5);
    EXPECT_TRUE (m.isPlaying());
    // The ramp climbs 0.001 a sample, so the bound leaves room for the blend but catches a bare
    // wrap, which would drop by about 0.5. The 3000 samples include several wraps.
    for (size_t n = 1; n < out.size(); ++n)
        ASSERT_LT (std::abs (out[n] - out[n - 1]), 0.0021f) << "jump at " << n;
}

TEST (SampleModule, PlaybackRateFollowsPitchTrackAndRates)
{
    struct Case
    {
        const char* what;
        double bufferRate, engineRate, note;
        float track, pitch;
        double rate; // buffer samples per output sample
    };
    // The rate is the product of three factors: 2^((note - 60) / 12) when track is 1, 2^(pitch /
    // 12), and buffer rate over engine rate. The last case gives 0.91875, so 1000 output samples
    // move the position by 918.75.
    const Case cases[] = {
        { "own pitch", 48000, 48000, 72, 0, 0, 1.0 },
        { "track at note 72 plays an octave up", 48000, 48000, 72, 1, 0, 2.0 },
        { "pitch -12", 48000, 48000, 60, 0, -12, 0.5 },
        { "44.1 kHz file in a 48 kHz engine", 44100, 48000, 60, 0, 0, 44100.0 / 48000.0 },
    };
    for (const auto& c : cases)
    {
        // The buffer is far longer than the 2000 samples the fastest case reads, so the region end
        // never stops the position early.
        auto buffer = rampBuffer (100000, c.bufferRate);
        SampleModule m;
        m.prepare (c.engineRate);
        m.setSample (&buffer);
        auto ctx = test::makeContext (c.engineRate, c.note);
        Params p = sampleParams (0.0f, 1.0f, 0.0f, 0.0f);
        p[SampleParam::track] = c.track;
        p[SampleParam::pitch] = c.pitch;
        m.noteOn (ctx, p.data(), true, true);
        test::render (m, p, ctx, 1000);
        EXPECT_NEAR (m.readPosition(), 1000.0 * c.rate, 1e-6) << c.what;
    }
}

TEST (SampleModule, LegatoNotesNeitherRestartNorStop)
{
    auto buffer = rampBuffer();
    SampleModule m;
    m.prepare (48000.0);
    m.setSample (&buffer);
    auto ctx = test::makeContext();
    Params p = sampleParams (0.0f, 1.0f, 0.0f, 0.0f);
    m.noteOn (ctx, p.data(), true, true);
    test::render (m, p, ctx, 300);
    // The first flag decides the restart: with false the position stays at 300, with true it
    // returns to 0 even though the second flag is false.
    m.noteOn (ctx, p.data(), false, false);
    EXPECT_NEAR (m.readPosition(), 300.0, 1e-9);
    m.noteOn (ctx, p.data(), true, false);
    EXPECT_NEAR (m.readPosition(), 0.0, 1e-9);
}

TEST (SampleModule, FallsBackToTheBuiltInSound)
{
    dsp::buildSample (7);
    const auto* builtIn = dsp::builtSample (7);
    ASSERT_NE (builtIn, nullptr);
    struct Case
    {
        float sound;
        bool sounds;
    };
    // The sound number drops its fraction, so 7.9 still plays sound 7. Numbers such as 60 and -1
    // give silence rather than the nearest sound.
    for (const Case c : { Case { 7.0f, true }, Case { 7.9f, true }, Case { 60.0f, false }, Case { -1.0f, false } })
    {
        SampleModule m;
        m.prepare (48000.0);
        m.setSample (nullptr);
        auto ctx = test::makeContext();
        Params p = sampleParams (0.0f, 1.0f, 0.0f, 0.0f);
        p[SampleParam::sound] = c.sound;
        m.noteOn (ctx, p.data(), true, true);
        const auto out = test::render (m, p, ctx, 200);
        if (c.sounds)
            for (int n = 0; n < 200; ++n)
                ASSERT_FLOAT_EQ (out[(size_t) n], builtIn->samples[(size_t) n]) << n;
        else
            EXPECT_EQ (test::rms (out), 0.0) << c.sound;
    }
}

TEST (SampleModule, TickDoesNotAllocate)
{
    auto buffer = rampBuffer (5000);
    SampleModule m;
    m.prepare (48000.0);
    m.setSample (&buffer);
    auto ctx = test::makeContext (48000.0, 67.0);
    Params p = sampleParams (0.1f, 0.9f, 1.0f, 0.3f);
    p[SampleParam::track] = 1.0f;
    // The guard comes after the buffer, context and parameters are made, since those allocate.
    // From here noteOn and the ticks are counted.
    test::AllocGuard guard;
    m.noteOn (ctx, p.data(), true, true);
    float sink = 0.0f;
    // At note 67 the rate is about 1.5, so 20000 ticks read some 30000 buffer samples. The region
    // holds 4000, so the loop wraps and crossfades many times under the guard.
    for (int n = 0; n < 20000; ++n)
        sink += m.tick (nullptr, p.data(), ctx);
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_TRUE (std::isfinite (sink));
}
} // namespace
} // namespace kt
