/*
 * Drives the envelope, LFO and ramp modules at 48 kHz and compares their output with values worked
 * out from the time, rate and curve parameters. The module tests call prepare, then noteOn, before
 * any tick. The parameters are passed again with each tick, so a test can change them in the
 * middle of a note. Two flags tell notes apart: retrigger restarts a module that is already
 * running, and fresh marks a note that begins from rest.
 */
#include "dsp/voice/EnvModule.h"
#include "dsp/voice/LfoModule.h"
#include "dsp/voice/RampModule.h"

#include "SourcesTestUtil.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt
{
namespace
{
using test::Params;

// The times are in milliseconds. The velocity amount is set to 0 so that the peak is 1 whatever
// velocity the context holds; VelocityScalesThePeak sets its own amount afterwards.
Params envParams (float attack, float decay, float sustain, float release, float curve)
{
    Params p = test::defaultParams ("env");
    p[EnvParam::attack] = attack;
    p[EnvParam::decay] = decay;
    p[EnvParam::sustain] = sustain;
    p[EnvParam::release] = release;
    p[EnvParam::curve] = curve;
    p[EnvParam::velocity] = 0.0f;
    return p;
}

TEST (Modulators, CatalogueOrderMatchesParameterIndices)
{
    // The place of an id in these lists is the index the catalogue must give it. Values travel as
    // a plain array read by index, so an id moved in the catalogue would pair a name with another
    // parameter's value.
    const char* env[] = { "attack", "decay", "sustain", "release", "curve", "velocity" };
    const char* lfo[] = { "shape", "rate", "sync", "division", "retrig", "phase", "unipolar", "fade_in" };
    const char* ramp[] = { "sync", "length", "time", "curve" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (test::paramAt ("env", env[i]), i);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (test::paramAt ("lfo", lfo[i]), i);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (test::paramAt ("ramp", ramp[i]), i);
}

// Envelope levels at given sample counts (48 kHz: 48 samples per ms).
TEST (EnvModule, SegmentsFollowTheirTimesAndCurve)
{
    // The bend is (1 - exp (-k x)) / (1 - exp (-k)) with k = 6 * curve. At x = 0.5 that is about
    // 0.953 for curve 1 and 0.047 for curve -1; the two add up to 1, as the shapes mirror each
    // other.
    const double bent = (1.0 - std::exp (-3.0)) / (1.0 - std::exp (-6.0)); // curve 1 at the half-way point
    const double slow = (1.0 - std::exp (3.0)) / (1.0 - std::exp (6.0));   // curve -1 at the half-way point
    struct Case
    {
        const char* what;
        float attack, decay, sustain, curve;
        int sample; // 1-based tick count
        double level;
    };
    // Tick n of a linear 10 ms attack gives n / 480, so tick 240 is 0.5 and tick 480 the peak. The
    // decay then takes 4800 samples from 1 to 0.5, which puts tick 480 + 2400 at 0.75.
    const Case cases[] = {
        { "attack 0 is full at once", 0, 100, 0.5f, 0, 1, 1.0 },
        { "attack 0 then decay starts", 0, 100, 0.5f, 0, 2, 1.0 - 0.5 / 4800.0 },
        { "linear attack half-way", 10, 100, 0.5f, 0, 240, 0.5 },
        { "fast curve half-way", 10, 100, 0.5f, 1, 240, bent },
        { "slow curve half-way", 10, 100, 0.5f, -1, 240, slow },
        { "attack reaches 1", 10, 100, 0.5f, 0, 480, 1.0 },
        { "linear decay half-way", 10, 100, 0.5f, 0, 480 + 2400, 0.75 },
        { "sustain", 10, 100, 0.5f, 0, 480 + 4800 + 10, 0.5 },
    };
    for (const auto& c : cases)
    {
        EnvModule env;
        env.prepare (48000.0);
        auto ctx = test::makeContext();
        Params p = envParams (c.attack, c.decay, c.sustain, 300, c.curve);
        env.noteOn (ctx, p.data(), true, true);
        const auto out = test::render (env, p, ctx, c.sample);
        EXPECT_NEAR (out.back(), c.level, 2e-4) << c.what;
        // No note-off was sent, so the envelope counts as active in the sustain too.
        EXPECT_TRUE (env.isActive()) << c.what;
    }
}

TEST (EnvModule, SustainFollowsModulationAtOnce)
{
    EnvModule env;
    env.prepare (48000.0);
    auto ctx = test::makeContext();
    Params p = envParams (1, 1, 0.5f, 100, 0);
    env.noteOn (ctx, p.data(), true, true);
    // Attack and decay take 48 samples each, so 500 ticks end well inside the sustain. The next
    // tick must give the new sustain value itself, with no glide from 0.5 to 0.2.
    test::render (env, p, ctx, 500);
    p[EnvParam::sustain] = 0.2f;
    EXPECT_FLOAT_EQ (env.tick (nullptr, p.data(), ctx), 0.2f);
}

TEST (EnvModule, ReleaseStartsFromTheLevelReached)
{
    EnvModule env;
    env.prepare (48000.0);
    auto ctx = test::makeContext();
    Params p = envParams (10, 100, 0.5f, 10, 0);
    env.noteOn (ctx, p.data(), true, true);
    const auto attack = test::render (env, p, ctx, 240); // half-way up
    env.noteOff();
    const auto release = test::render (env, p, ctx, 480);
    // The release falls from the 0.5 the attack had reached, not from the peak: 240 of its 480
    // samples leave 0.25. The last sample must be exactly 0, with the envelope inactive by then.
    EXPECT_NEAR (release[239], attack.back() * 0.5, 2e-3);
    EXPECT_EQ (release.back(), 0.0f);
    EXPECT_FALSE (env.isActive());

    float since = 0.0f, sinceRelease = 0.0f;
    env.displayValues (since, sinceRelease);
    // Both clocks count milliseconds: 240 + 480 = 720 samples since the note-on are 15 ms, and the
    // 480 since the note-off are 10 ms.
    EXPECT_NEAR (since, 720.0 / 48.0, 0.01);
    EXPECT_NEAR (sinceRelease, 480.0 / 48.0, 0.01);
    // A second note-off only restarts the release clock.
    env.noteOff();
    env.displayValues (since, sinceRelease);
    EXPECT_EQ (sinceRelease, 0.0f);
    EXPECT_FALSE (env.isActive());
}

// A released voice runs a stretch at once only when its envelope is sure to be active after every
// sample of it: the prediction must name exactly the stretches after which ticking leaves it active,
// for releases of many lengths and starting points, with the times as derived or just changed.
TEST (EnvModule, StaysActiveForExactlyTheSamplesBeforeItsEnd)
{
    struct Case
    {
        const char* what;
        float release;
        float curve;
        int heldFor;         // samples ticked before the note-off (-1: never released)
        int releasedFor;     // samples ticked after it
        float releaseAfter;  // the release time the stretch runs with (a change takes effect at once)
    };
    // At 48 samples per ms the first five releases last 24, 0.48, 65.76, 96 and 144 samples; the
    // fifth shrinks to 33.6 when its time changes, with 10 already ticked. The attack of 48
    // samples is over in all the cases before the note-off, and the 400 ms decay outlasts the
    // ticks of the case that is never released.
    const Case cases[] = {
        { "short release", 0.5f, 0.0f, 200, 0, 0.5f },
        { "release under one sample", 0.01f, 0.0f, 100, 0, 0.01f },
        { "release a third of the way", 1.37f, 0.4f, 300, 22, 1.37f },
        { "curved release near its end", 2.0f, -0.7f, 50, 90, 2.0f },
        { "release time changed", 3.0f, 0.0f, 120, 10, 0.7f },
        { "still in the decay", 1.0f, 0.0f, -1, 0, 1.0f },
        { "already ended", 0.2f, 0.0f, 60, 40, 0.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EnvModule env;
        env.prepare (48000.0);
        auto ctx = test::makeContext();
        Params p = envParams (1.0f, 400.0f, 0.6f, c.release, c.curve);
        env.noteOn (ctx, p.data(), true, true);
        test::render (env, p, ctx, c.heldFor < 0 ? 100 : c.heldFor);
        if (c.heldFor >= 0)
        {
            env.noteOff();
            if (c.releasedFor > 0)
                test::render (env, p, ctx, c.releasedFor);
        }
        p[EnvParam::release] = c.releaseAfter;
        int changes = 0;
        // Starting from true makes an envelope that has already ended count one change, at the
        // stretch of a single sample.
        bool before = true;
        for (int count = 1; count <= 200; ++count)
        {
            // Ticking a copy leaves env where it was, so every count is measured from the same
            // state that staysActiveFor is asked about.
            EnvModule ticked = env;
            bool activeThroughout = true;
            for (int j = 0; j < count; ++j)
            {
                ticked.tick (nullptr, p.data(), ctx);
                activeThroughout = activeThroughout && ticked.isActive();
            }
            const bool predicted = env.staysActiveFor (p.data(), count);
            ASSERT_EQ (predicted, activeThroughout) << "stretch of " << count;
            changes += predicted != before ? 1 : 0;
            before = predicted;
        }
        EXPECT_LE (changes, 1) << "once it ends within a stretch, it ends within every longer one";
    }
}

TEST (EnvModule, NoteOnRules)
{
    struct Case
    {
        const char* what;
        bool retrigger, fresh;
        double firstLevel; // first sample after the second note-on, attack 10 ms from 0.5 (reached in sustain)
    };
    // One sample of the 10 ms attack. A retriggered note covers the way from 0.5 to 1 in the full
    // 480 samples, so its first step is half as high: 0.5 + 0.5 / 480, about 0.50104.
    const double step = 1.0 / 480.0;
    const Case cases[] = {
        { "retrigger restarts the attack from the current level", true, false, 0.5 + 0.5 * step },
        { "fresh restarts from zero", true, true, step },
        { "legato keeps the stage", false, false, 0.5 },
    };
    for (const auto& c : cases)
    {
        EnvModule env;
        env.prepare (48000.0);
        auto ctx = test::makeContext();
        Params p = envParams (10, 1, 0.5f, 100, 0);
        env.noteOn (ctx, p.data(), true, true);
        // Attack and decay are over after 480 + 48 samples, so the second note finds the level
        // resting at 0.5.
        test::render (env, p, ctx, 1000);
        env.noteOn (ctx, p.data(), c.retrigger, c.fresh);
        EXPECT_NEAR (env.tick (nullptr, p.data(), ctx), c.firstLevel, 1e-5) << c.what;
    }
}

TEST (EnvModule, VelocityScalesThePeak)
{
    struct Case
    {
        float amount, velocity;
        double peak;
    };
    // The peak is 1 - amount * (1 - velocity): amount 0.5 at velocity 0.3 gives 1 - 0.5 * 0.7 =
    // 0.65. An amount of 2 counts as 1; taken as it is, it would give -0.4.
    for (const Case c : { Case { 0.0f, 0.3f, 1.0 }, Case { 1.0f, 0.3f, 0.3 }, Case { 0.5f, 0.3f, 0.65 }, Case { 2.0f, 0.3f, 0.3 } })
    {
        EnvModule env;
        env.prepare (48000.0);
        auto ctx = test::makeContext();
        // The envelope finds the note's velocity in source 0. With attack 0 the first tick is
        // already the peak.
        ctx.sources[0] = c.velocity;
        Params p = envParams (0, 100, 0.5f, 100, 0);
        p[EnvParam::velocity] = c.amount;
        env.noteOn (ctx, p.data(), true, true);
        EXPECT_NEAR (env.tick (nullptr, p.data(), ctx), c.peak, 1e-6) << c.amount;
    }
}

// Retriggered, bipolar, free of the tempo and without a fade-in, so that the output is the bare
// shape; tests then override what they look at.
Params lfoParams (float shape, float rate)
{
    Params p = test::defaultParams ("lfo");
    p[LfoParam::shape] = shape;
    p[LfoParam::rate] = rate;
    p[LfoParam::retrig] = 1.0f;
    p[LfoParam::sync] = 0.0f;
    p[LfoParam::unipolar] = 0.0f;
    p[LfoParam::fade_in] = 0.0f;
    return p;
}

// The first value after a retriggered note is the shape at the start phase.
TEST (LfoModule, ShapesAtKnownPhases)
{
    struct Case
    {
        float shape, phase;
        double value;
    };
    // Shape 1 is a triangle that peaks at 0.25, so 0.8 gives 4 * 0.8 - 4 = -0.8. Shape 2 rises as
    // 2x - 1 and shape 3 falls as 1 - 2x. The odd inputs pin the edges: shape -3 counts as 0, 1.9
    // is cut down to 1, and a phase of 1.125 wraps to 0.125.
    const Case cases[] = {
        { 0, 0.25f, 1.0 },   { 0, 0.0f, 0.0 },    { 1, 0.125f, 0.5 }, { 1, 0.5f, 0.0 }, { 1, 0.8f, -0.8 },
        { 2, 0.75f, 0.5 },   { 3, 0.75f, -0.5 },  { 4, 0.49f, 1.0 },  { 4, 0.5f, -1.0 }, { -3, 0.25f, 1.0 },
        { 1.9f, 0.125f, 0.5 }, { 1, 1.125f, 0.5 },
    };
    for (const auto& c : cases)
    {
        LfoModule lfo;
        lfo.prepare (48000.0);
        auto ctx = test::makeContext();
        // At 0.01 Hz one sample moves the phase by about 2e-7, far below what the tolerance of
        // 1e-5 could notice.
        Params p = lfoParams (c.shape, 0.01f);
        p[LfoParam::phase] = c.phase;
        lfo.noteOn (ctx, p.data(), true, true);
        EXPECT_NEAR (lfo.tick (nullptr, p.data(), ctx), c.value, 1e-5) << c.shape << " at " << c.phase;
        p[LfoParam::unipolar] = 1.0f;
        // The retriggered note puts the phase back to its start, so both ticks read the same
        // point. Unipolar maps -1..1 onto 0..1: -0.8 becomes 0.1.
        lfo.noteOn (ctx, p.data(), true, true);
        EXPECT_NEAR (lfo.tick (nullptr, p.data(), ctx), 0.5 * c.value + 0.5, 1e-5) << c.shape << " unipolar";
    }
}

TEST (LfoModule, RateAndTempoSyncSetTheCycle)
{
    struct Case
    {
        const char* what;
        float sync, rate, division;
        double bpm;
        double cyclesPerSecond;
    };
    // Division 8 is one beat and 12 is four. While synced the rate is ignored, which the 7 Hz
    // entries show. Division 40 falls back to 64 beats, so 2 beats a second give 1/32 of a cycle.
    const Case cases[] = {
        { "2 Hz free", 0, 2.0f, 5, 120, 2.0 },
        { "quarter notes at 120 bpm", 1, 2.0f, 8, 120, 2.0 },
        { "1 bar at 90 bpm", 1, 7.0f, 12, 90, 90.0 / 60.0 / 4.0 },
        { "division past the table uses 16 bars", 1, 7.0f, 40, 120, 2.0 / 64.0 },
    };
    for (const auto& c : cases)
    {
        LfoModule lfo;
        lfo.prepare (48000.0);
        auto ctx = test::makeContext();
        ctx.beatsPerSample = c.bpm / 60.0 / 48000.0;
        Params p = lfoParams (0, c.rate);
        p[LfoParam::sync] = c.sync;
        p[LfoParam::division] = c.division;
        lfo.noteOn (ctx, p.data(), true, true);
        test::render (lfo, p, ctx, 48000);
        float cycles = 0.0f, fade = 0.0f;
        lfo.displayValues (cycles, fade);
        EXPECT_NEAR (cycles, c.cyclesPerSecond, 1e-4) << c.what;
        // One second was rendered, so the phase is what remains after the whole cycles: 0.375 for
        // the bar at 90 bpm, 0 for 2 Hz.
        EXPECT_NEAR (lfo.currentPhase(), std::fmod (c.cyclesPerSecond, 1.0), 1e-6) << c.what;
    }
}

TEST (LfoModule, FreeRunningVoicesShareTheSongPhase)
{
    struct Case
    {
        float sync;
        double beatPosition;
        double expectedPhase;
    };
    // At 120 bpm, 48 kHz: 1.25 beats are 0.625 s, 1.25 cycles of a 2 Hz LFO; synced to 1/4 also 1.25 cycles.
    for (const Case c : { Case { 0.0f, 1.25, 0.25 + 0.1 }, Case { 1.0f, 1.25, 0.25 + 0.1 }, Case { 1.0f, 3.0, 0.1 } })
    {
        double phases[2];
        for (int voice = 0; voice < 2; ++voice)
        {
            LfoModule lfo;
            lfo.prepare (48000.0);
            // The two voices differ in their seed, which must not reach the phase: it has to come
            // from the beat position alone.
            auto ctx = test::makeContext (48000.0, 60.0, 100u + (uint32_t) voice);
            ctx.beatsPerSample = 2.0 / 48000.0;
            ctx.beatPosition = c.beatPosition;
            Params p = lfoParams (0, 2.0f);
            p[LfoParam::retrig] = 0.0f;
            p[LfoParam::sync] = c.sync;
            p[LfoParam::division] = 8.0f;
            p[LfoParam::phase] = 0.1f;
            lfo.noteOn (ctx, p.data(), true, true);
            // The note-on alone sets the phase, so no tick is needed. Beat 3 is three whole
            // one-beat cycles, which leaves just the start phase of 0.1.
            phases[voice] = lfo.currentPhase();
        }
        EXPECT_NEAR (phases[0], c.expectedPhase, 1e-6);
        EXPECT_EQ (phases[0], phases[1]);
    }
}

TEST (LfoModule, RetriggerRules)
{
    struct Case
    {
        const char* what;
        float retrig;
        bool retrigger, fresh;
        bool phaseRestarts;
    };
    const Case cases[] = {
        { "retrig on, retriggered note", 1, true, false, true },
        { "retrig on, legato note", 1, false, false, false },
        { "retrig off, retriggered note", 0, true, false, false },
    };
    for (const auto& c : cases)
    {
        LfoModule lfo;
        lfo.prepare (48000.0);
        auto ctx = test::makeContext();
        Params p = lfoParams (2, 3.0f);
        p[LfoParam::retrig] = c.retrig;
        lfo.noteOn (ctx, p.data(), true, true);
        // With retrig on, 5000 samples at 3 Hz bring the phase to 0.3125, so a restart at 0 can be
        // told from a phase that carries on.
        test::render (lfo, p, ctx, 5000);
        const double before = lfo.currentPhase();
        lfo.noteOn (ctx, p.data(), c.retrigger, c.fresh);
        EXPECT_EQ (lfo.currentPhase() == 0.0, c.phaseRestarts) << c.what;
        if (! c.phaseRestarts)
        {
            EXPECT_EQ (lfo.currentPhase(), before) << c.what;
        }
    }
}

TEST (LfoModule, FadeInReachesFullDepthAfterItsTime)
{
    LfoModule lfo;
    lfo.prepare (48000.0);
    auto ctx = test::makeContext();
    Params p = lfoParams (4, 0.01f); // square: +1 for the first half cycle
    p[LfoParam::fade_in] = 1000.0f;
    lfo.noteOn (ctx, p.data(), true, true);
    const auto out = test::render (lfo, p, ctx, 48010);
    // The fade takes 48000 samples, so the 24000th sample is at half depth. The square stays at +1
    // for 50 seconds at this rate, which makes the output the fade itself.
    EXPECT_NEAR (out[23999], 0.5, 1e-3);
    EXPECT_LT (out[47900], 1.0f);
    EXPECT_FLOAT_EQ (out[48005], 1.0f);
    float cycles = 0.0f, fade = 0.0f;
    lfo.displayValues (cycles, fade);
    EXPECT_EQ (fade, 1.0f);
}

TEST (LfoModule, RandomShapesDrawPerNoteAndModule)
{
    auto levels = [] (float shape, uint32_t seed, int moduleIndex) {
        LfoModule lfo;
        lfo.prepare (48000.0);
        auto ctx = test::makeContext (48000.0, 60.0, seed);
        ctx.moduleIndex = moduleIndex;
        // The phase step is then 1/512, a power of two that binary floating point adds up without
        // rounding, so the cycles begin at exact multiples of 512.
        Params p = lfoParams (shape, 93.75f); // exactly 512 samples per cycle
        lfo.noteOn (ctx, p.data(), true, true);
        return test::render (lfo, p, ctx, 5120);
    };
    const auto held = levels (5, 1, 0);
    for (int cycle = 0; cycle < 10; ++cycle)
        for (int n = 1; n < 512; ++n)
            ASSERT_EQ (held[(size_t) (cycle * 512 + n)], held[(size_t) (cycle * 512)]) << cycle;
    EXPECT_NE (held[0], held[512]);
    // The draws depend on seed and module index alone: equal pairs repeat the whole sequence, and
    // changing either one gives another.
    EXPECT_EQ (held, levels (5, 1, 0));
    EXPECT_NE (held, levels (5, 1, 1));
    EXPECT_NE (held, levels (5, 2, 0));

    // The smooth random glides between the same levels without jumps.
    const auto smooth = levels (6, 1, 0);
    // Two levels lie at most 2 apart, which is about 0.004 a sample over 512 samples; 0.01 leaves
    // room for a rounded glide but not for a jump.
    for (size_t n = 1; n < smooth.size(); ++n)
        ASSERT_LT (std::abs (smooth[n] - smooth[n - 1]), 0.01f) << n;
    // The smooth shape lags by one draw: a cycle starts at the level held during the cycle before,
    // so sample 512 equals held[511].
    for (int cycle = 1; cycle < 10; ++cycle)
        EXPECT_NEAR (smooth[(size_t) (cycle * 512)], held[(size_t) (cycle * 512 - 1)], 1e-6) << cycle;
}

TEST (RampModule, RisesOverItsTimeThenHolds)
{
    struct Case
    {
        const char* what;
        float sync, length, time, curve;
        double bpm;
        int samplesToTop;
    };
    // A time of 0.2 ms is raised to 1 ms, or 48 samples. Length 8 is one beat, half a second at
    // 120 bpm, hence 24000 samples; the 100 ms beside it is ignored while synced.
    const Case cases[] = {
        { "100 ms", 0, 14, 100.0f, 0, 120, 4800 },
        { "below 1 ms takes 1 ms", 0, 14, 0.2f, 0, 120, 48 },
        { "one beat at 120 bpm", 1, 8, 100.0f, 0, 120, 24000 },
    };
    for (const auto& c : cases)
    {
        RampModule ramp;
        ramp.prepare (48000.0);
        auto ctx = test::makeContext();
        ctx.beatsPerSample = c.bpm / 60.0 / 48000.0;
        Params p = test::defaultParams ("ramp");
        p[RampParam::sync] = c.sync;
        p[RampParam::length] = c.length;
        p[RampParam::time] = c.time;
        p[RampParam::curve] = c.curve;
        ramp.noteOn (ctx, p.data(), true, true);
        const auto out = test::render (ramp, p, ctx, c.samplesToTop + 10);
        // The ramp gives its value before it advances, so sample n is n / samplesToTop and the
        // first is 0. The envelope's first tick, by contrast, is already one step up.
        EXPECT_EQ (out[0], 0.0f) << c.what;
        EXPECT_NEAR (out[(size_t) c.samplesToTop / 2], 0.5, 1e-3) << c.what;
        EXPECT_LT (out[(size_t) c.samplesToTop - 1], 1.0f) << c.what;
        EXPECT_NEAR (out[(size_t) c.samplesToTop + 1], 1.0f, 1e-6) << c.what;
        EXPECT_EQ (out.back(), 1.0f) << c.what;
        // A legato note leaves it at the top; a retriggered one starts again.
        ramp.noteOn (ctx, p.data(), false, false);
        EXPECT_EQ (ramp.tick (nullptr, p.data(), ctx), 1.0f);
        // Even without the fresh flag a retriggered ramp goes back to 0, where a retriggered
        // envelope climbs on from its current level.
        ramp.noteOn (ctx, p.data(), true, false);
        EXPECT_EQ (ramp.tick (nullptr, p.data(), ctx), 0.0f);
    }
}

TEST (RampModule, CurveBendsTheRise)
{
    for (float curve : { -1.0f, -0.5f, 0.5f, 1.0f })
    {
        RampModule ramp;
        ramp.prepare (48000.0);
        auto ctx = test::makeContext();
        Params p = test::defaultParams ("ramp");
        p[RampParam::sync] = 0.0f;
        p[RampParam::time] = 100.0f;
        p[RampParam::curve] = curve;
        ramp.noteOn (ctx, p.data(), true, true);
        const auto out = test::render (ramp, p, ctx, 2401);
        // The same bend as the envelope's, read half-way through 4800 samples: curve 0.5 gives k =
        // 3 and about 0.818. Curve 0 is left out because this formula would divide 0 by 0.
        const double k = 6.0 * curve;
        EXPECT_NEAR (out[2400], (1.0 - std::exp (-k * 0.5)) / (1.0 - std::exp (-k)), 1e-4) << curve;
    }
}

TEST (Modulators, TickAndNoteOnDoNotAllocate)
{
    EnvModule env;
    LfoModule lfo;
    RampModule ramp;
    Params pe = envParams (5, 50, 0.5f, 20, 0.5f), pl = lfoParams (6, 5.0f), pr = test::defaultParams ("ramp");
    pl[LfoParam::fade_in] = 100.0f;
    pl[LfoParam::sync] = 1.0f;
    for (VoiceModule* m : { (VoiceModule*) &env, (VoiceModule*) &lfo, (VoiceModule*) &ramp })
        m->prepare (48000.0);
    auto ctx = test::makeContext();
    ctx.beatsPerSample = 2.0 / 48000.0;
    // The guard comes after prepare and the parameter sets, so only what noteOn, tick and noteOff
    // allocate is counted.
    test::AllocGuard guard;
    float sink = 0.0f;
    for (int note = 0; note < 3; ++note)
    {
        env.noteOn (ctx, pe.data(), true, note == 0);
        lfo.noteOn (ctx, pl.data(), true, note == 0);
        ramp.noteOn (ctx, pr.data(), true, note == 0);
        for (int n = 0; n < 3000; ++n)
            sink += env.tick (nullptr, pe.data(), ctx) + lfo.tick (nullptr, pl.data(), ctx) + ramp.tick (nullptr, pr.data(), ctx);
        env.noteOff();
    }
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_TRUE (std::isfinite (sink));
}
} // namespace
} // namespace kt
