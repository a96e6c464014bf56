#include "PatchBuilder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

using namespace kt;
using namespace kt::test;

namespace
{
// Level of x from index from to the end, summed in double so that tens of thousands of small
// squares keep their precision. from must be below x.size(): at equality the division is 0 / 0.
float rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (x.size() - from));
}

// Infinity shows up in the result, but a NaN sample leaves the peak as it was, because fmax
// returns its other argument. Finiteness therefore needs its own check, as in the random tests
// below.
float peakOf (const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::fmax (p, std::fabs (v));
    return p;
}

// noise (the test's wild value) straight into the output.
PatchBuilder wildPatch (int polyphony = 1)
{
    PatchBuilder b;
    // The order of the module calls fixes the indices: the noise is modules[0] and the output
    // modules[1], which the pan case below writes to.
    b.voice (0, polyphony).module ("noise", "n").module ("output", "out").cable ("n", "out");
    return b;
}
} // namespace

TEST (BlockRender, EventsApplyOnTheirSampleAndNotBeyondTheBlock)
{
    TestLog::get().clear();
    TestHost host;
    auto b = PatchBuilder::simpleSynth();
    b.patch.modules[0].values[6] = 1.0f;
    host.installPatch (b.patch);
    std::vector<float> l, r;
    host.run (l, r, 256, { TestHost::on (10, 60) });
    // The output lags the input by the limiter's look-ahead, so a note at sample 10 can first be
    // heard at 10 + 96 = 106, and samples 0 to 105 must be exactly zero.
    const int delay = 96;
    for (int i = 0; i < 10 + delay; ++i)
        ASSERT_EQ (l[(size_t) i], 0.0f) << i;
    // Looks at sample 107, one after the first possible one, so a note whose very first sample is
    // zero still passes.
    EXPECT_NE (l[10 + delay + 1], 0.0f);

    std::vector<float> a (64), c (64);
    // A block of 64 samples holds the offsets 0 to 63, so 64 is the first one outside it. Only the
    // voice of note 60 may be counted afterwards.
    const EngineEvent late[] = { TestHost::on (64, 62) };
    host.engine->render (a.data(), c.data(), 64, late, 1);
    EXPECT_EQ (host.engine->activeVoiceCount(), 1);
}

TEST (BlockRender, RunawayAndNonFiniteVoicesAreSilencedAndCounted)
{
    struct Case
    {
        float value;
        float pan;
        // NaN, infinity and 150 are all reported as a fixed 1e9, whereas 15 panned hard left is
        // reported as measured: 15 * 1.41421 = 21.2132.
        float expectedPeak;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { nan, 0.0f, 1.0e9f }, { inf, 0.0f, 1.0e9f }, { 150.0f, 0.0f, 1.0e9f },
        { 15.0f, -1.0f, 15.0f * std::sqrt (2.0f) }, // above 16 only once panned
    };
    for (const auto& c : cases)
    {
        TestLog::get().clear();
        TestHost host;
        auto b = wildPatch (2);
        b.patch.modules[1].values[1] = c.pan;
        host.installPatch (b.patch);
        TestLog::get().wildValue = c.value;
        std::vector<float> l, r;
        host.run (l, r, 128, { TestHost::on (0, 60) });
        // The wild value lasts for all 128 samples, but the voice is counted once because it is
        // silenced at the first blow-up.
        EXPECT_EQ (host.blowUps, 1) << c.value;
        // The tolerance is relative because the peaks differ so much in size: it allows 10000 at
        // 1e9 but only about 0.0002 at 21.2.
        EXPECT_NEAR (host.voicePeak, c.expectedPeak, c.expectedPeak * 1e-5f) << c.value;
        EXPECT_EQ (host.engine->activeVoiceCount(), 0);
        EXPECT_EQ (peakOf (l), 0.0f);
        EXPECT_EQ (peakOf (r), 0.0f);
    }
}

TEST (BlockRender, BlownUpVoiceStillStartsItsPendingNote)
{
    TestLog::get().clear();
    TestHost host;
    host.installPatch (wildPatch (1).patch);
    std::vector<float> l, r;
    host.run (l, r, 64, { TestHost::on (0, 60) });
    host.run (l, r, 1, { TestHost::on (0, 62) }); // steals the only voice
    // Pins the precondition. Had the steal already completed, note 62 would be playing anyway and
    // the last check would prove nothing about the blow-up.
    ASSERT_TRUE (host.engine->voices()[0]->isStealing());
    TestLog::get().wildValue = 1000.0f;
    host.run (l, r, 2);
    EXPECT_EQ (host.blowUps, 1);
    EXPECT_EQ (host.engine->voices()[0]->playingNote(), 62);
}

// Each note is rendered twice from the same patch, first with the crossover at 0 and then at 120
// Hz. The first pass is the reference level for the second.
TEST (BlockRender, MonoBelowFoldsTheBassToTheMiddle)
{
    struct Case
    {
        int note;
        bool folded;
    };
    for (const auto& c : { Case { 31, true }, Case { 111, false } }) // about 49 Hz and 5 kHz
    {
        std::vector<float> l[2], r[2];
        for (int crossover = 0; crossover < 2; ++crossover)
        {
            TestLog::get().clear();
            TestHost host (512);
            auto b = PatchBuilder::simpleSynth();
            b.patch.modules[0].values[6] = 0.3f;
            // Without folding the right channel stays silent, so whatever appears there in the
            // second pass was put there by the crossover.
            b.patch.modules[3].values[1] = -1.0f; // hard left
            b.master (0.0f, crossover == 1 ? 120.0f : 0.0f);
            host.installPatch (b.patch);
            host.run (l[crossover], r[crossover], 48000, { TestHost::on (0, c.note) });
        }
        // Measures only the second half of the 48000 samples, which leaves the note's start and
        // the settling of the crossover filters out of the levels.
        const size_t settle = 24000;
        EXPECT_LT (rms (r[0], settle), 1e-6f);
        if (c.folded)
        {
            // What the high-pass half leaves of a 49 Hz tone stays on the left.
            EXPECT_NEAR (rms (l[1], settle), rms (r[1], settle), 0.05f * rms (l[0], settle));
            // With nothing on the right, the middle is (L + 0) / 2, so each side should carry half
            // of the reference level.
            EXPECT_NEAR (rms (l[1], settle), 0.5f * rms (l[0], settle), 0.06f * rms (l[0], settle));
        }
        else
        {
            // At about 5 kHz the note lies far above the crossover, so the left must keep its
            // level within 3 % and hardly anything may leak to the right.
            EXPECT_NEAR (rms (l[1], settle), rms (l[0], settle), 0.03f * rms (l[0], settle));
            EXPECT_LT (rms (r[1], settle), 0.03f * rms (l[0], settle));
        }
    }
}

// A constant input of 1.0 makes the limiter easy to follow: 2 ms at 48 kHz are 96 samples, so
// index 95 is still silent and index 96 is the first to sound.
TEST (BlockRender, LimiterHoldsTheCeilingWithTwoMillisecondsLookAhead)
{
    TestLog::get().clear();
    TestHost host;
    host.installPatch (wildPatch().patch);
    TestLog::get().wildValue = 1.0f;
    std::vector<float> l, r;
    host.run (l, r, 4800, { TestHost::on (0, 60) });
    EXPECT_EQ (l[95], 0.0f);
    EXPECT_GT (l[96], 0.0f);
    EXPECT_LE (peakOf (l), Engine::ceiling);
    EXPECT_NEAR (l.back(), Engine::ceiling, 1e-4f);
    // Bringing 1.0 down to the ceiling takes a gain equal to the ceiling itself. The sign is
    // flipped because the meter gives the loss in decibels, not the gain.
    EXPECT_NEAR (host.engine->meters().maxReduction, -20.0f * std::log10 (Engine::ceiling), 0.01f);
    // Taken ahead of the gain reduction, so it shows the full input level although the output is
    // held lower.
    EXPECT_NEAR (host.beforeLimiter, 1.0f, 1e-6f);
}

TEST (BlockRender, CentrePanKeepsTheLevelAndSpreadPansVoices)
{
    TestLog::get().clear();
    TestHost host;
    auto b = wildPatch (4);
    b.spread (1.0f);
    // -20 dB turns the 0.5 from the voice into 0.05, low enough that the limiter leaves the pan
    // gains untouched and they can be read straight from the output.
    b.master (-20.0f);
    host.installPatch (b.patch);
    TestLog::get().wildValue = 0.5f;
    std::vector<float> l, r;
    host.run (l, r, 512, { TestHost::on (0, 60) }); // voice 0: offset -0.5
    // An offset of -0.5 leaves (1 - 0.5) * 45 = 22.5 degrees. The left gain is then 0.9239 *
    // 1.4142 = 1.3066 and the right 0.3827 * 1.4142 = 0.5412. At 45 degrees both gains come to 1,
    // which is why a centred voice keeps its level.
    const float theta = 0.5f * juce::MathConstants<float>::pi / 4.0f;
    EXPECT_NEAR (l.back(), 0.05f * std::cos (theta) * std::sqrt (2.0f), 1e-5f);
    EXPECT_NEAR (r.back(), 0.05f * std::sin (theta) * std::sqrt (2.0f), 1e-5f);

    auto centre = wildPatch (1);
    centre.master (-20.0f);
    host.installPatch (centre.patch);
    // No note-on is sent here: the level expected below has to come from the note still held when
    // the second patch took over.
    host.run (l, r, 512);
    EXPECT_NEAR (l.back(), 0.05f, 1e-5f);
    EXPECT_NEAR (r.back(), 0.05f, 1e-5f);
}

// Steps one sample at a time, so that the two stages of an ending voice can be counted exactly:
// hasFinished() turns true when the envelope is done, while isActive() stays true until the fade
// after it is over.
TEST (BlockRender, ReleasedVoicesEndWithAFiveMillisecondFade)
{
    TestLog::get().clear();
    TestHost host;
    auto b = PatchBuilder::simpleSynth();
    b.patch.modules[1].values[3] = 10.0f; // 10 ms release
    host.installPatch (b.patch);
    std::vector<float> l, r;
    host.run (l, r, 64, { TestHost::on (0, 60) });
    host.run (l, r, 1, { TestHost::off (0, 60) });
    auto& voice = *host.engine->voices()[0];
    // Starts at 1 because the block that carried the note-off has already rendered one sample of
    // the release.
    int released = 1;
    // The bound of 2000 ends the loop when a voice never finishes, and the count then misses 480
    // so the test fails instead of hanging.
    while (! voice.hasFinished() && released < 2000)
    {
        host.run (l, r, 1);
        ++released;
    }
    EXPECT_NEAR (released, 480, 2); // the envelope's 10 ms
    int fading = 0;
    while (voice.isActive() && fading < 2000)
    {
        host.run (l, r, 1);
        ++fading;
    }
    EXPECT_NEAR (fading, 240, 1); // 5 ms

    // A graph whose envelope feeds nothing lets the voice finish at once.
    PatchBuilder loose;
    loose.module ("osc", "o").module ("env", "e").module ("output", "out").cable ("o", "out");
    host.installPatch (loose.patch);
    host.run (l, r, 64, { TestHost::on (0, 60) });
    host.run (l, r, 1, { TestHost::off (0, 60) });
    // The voice is looked up again through host.engine, because the earlier reference belongs to
    // the patch that was replaced.
    EXPECT_TRUE (host.engine->voices()[0]->hasFinished());
}

TEST (BlockRender, SendsAreDuckedByTheVoiceMixAndReturnAfterTheMasterChain)
{
    TestLog::get().clear();
    TestHost host;
    auto b = wildPatch();
    b.fx ("eq", "master").send ("s", 0.0f, 1.0f, 100.0f).sendFx ("delay", "echo");
    host.installPatch (b.patch);
    auto* masterFx = as<TestFx> (host.engine->masterEffects()[0]);
    auto* echo = as<TestFx> (host.engine->sendBuses()[0].fx[0]);
    // Set on the live effect after installation. With the master chain silent, the output can hold
    // nothing but what returns from the send.
    masterFx->gain = 0.0f; // only the send return is heard
    TestLog::get().wildValue = 0.5f;
    std::vector<float> l, r;
    host.run (l, r, 2400, { TestHost::on (0, 60) });
    // Effects are called once per stretch of at most 64 samples: 2400 / 64 = 37.5, rounded up to
    // 38 calls.
    EXPECT_EQ (echo->processed, (2400 + 63) / 64);
    // The send level is 0 dB, so it is the duck amount of 1 under a steady mix that has to press
    // the signal down to nothing.
    EXPECT_LT (std::fabs (host.engine->sendBuses()[0].bufferL[63]), 1e-6f);


    // No duck: the send carries the mix at its level, added after the master chain.
    auto plain = wildPatch();
    plain.fx ("eq", "master").send ("s", -6.0f);
    host.installPatch (plain.patch);
    // The second installPatch built new effects, so the gain has to be set again. Were the send
    // added ahead of the chain, this zero would mute it too.
    as<TestFx> (host.engine->masterEffects()[0])->gain = 0.0f;
    host.run (l, r, 2400, { TestHost::on (0, 60) });
    // -6 dB is a factor of 0.5012, which makes the expected sample 0.5 * 0.5012 = 0.2506.
    EXPECT_NEAR (l.back(), 0.5f * std::pow (10.0f, -6.0f / 20.0f), 1e-4f);
}

TEST (BlockRender, DuckReleaseFollowsItsTimeConstant)
{
    TestLog::get().clear();
    TestHost host;
    auto b = wildPatch();
    b.send ("s", 0.0f, 1.0f, 50.0f);
    host.installPatch (b.patch);
    TestLog::get().wildValue = 0.5f;
    std::vector<float> l, r;
    // 100 ms of constant 0.5 give the envelope time to reach the mix level before its fall is
    // measured.
    host.run (l, r, 4800, { TestHost::on (0, 60) });
    const float held = host.engine->sendBuses()[0].duckEnvelope;
    EXPECT_NEAR (held, 0.5f, 1e-3f);
    // The note stays held and only its value drops to zero, so no release or voice fade mixes with
    // the fall of the envelope.
    TestLog::get().wildValue = 0.0f;
    host.run (l, r, 2400); // 50 ms
    // 2400 samples are exactly one time constant of 50 ms, after which 1/e of the level remains:
    // 0.5 * 0.3679 = 0.184.
    EXPECT_NEAR (host.engine->sendBuses()[0].duckEnvelope, held * std::exp (-1.0f), 0.01f);
}

TEST (BlockRender, ChainsThatRunAwayAreResetAndSilenced)
{
    struct Case
    {
        float add;
        bool blown;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 60 has to pass and 100 has to trip, which brackets the limit from both sides. NaN needs its
    // own case because it compares false with any limit.
    for (const auto& c : { Case { 100.0f, true }, Case { nan, true }, Case { 60.0f, false } })
    {
        TestLog::get().clear();
        TestHost host;
        auto b = wildPatch();
        b.fx ("eq", "e1").fx ("chorus", "e2").master (-30.0f);
        host.installPatch (b.patch);
        as<TestFx> (host.engine->masterEffects()[1])->add = c.add;
        std::vector<float> l, r;
        // No note is played, so the value added by the second effect is all that drives the chain
        // over the limit.
        host.run (l, r, 64);
        EXPECT_EQ (host.blowUps, c.blown ? 1 : 0) << c.add;
        // Reads the first effect although the second one caused the blow-up: the reset has to
        // reach the whole chain, not just the culprit.
        EXPECT_EQ (as<TestFx> (host.engine->masterEffects()[0])->resets, c.blown ? 2 : 1) << c.add; // one from prepare
        for (float v : l)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (BlockRender, AfterEffectPeaksCoverTheFirstSixEffects)
{
    TestLog::get().clear();
    TestHost host;
    auto b = wildPatch();
    // Seven effects are one more than the six that are metered. The last check makes sure that the
    // seventh still runs.
    for (int i = 0; i < 7; ++i)
        b.fx ("eq", "e" + juce::String (i));
    b.patch.fx[2].bypass = true;
    host.installPatch (b.patch);
    for (auto& fx : host.engine->masterEffects())
        as<TestFx> (fx)->gain = 2.0f;
    // Six active effects double the signal to 64 times its size, so a start of 0.01 ends at 0.64
    // and stays far from the level where a chain is cut off.
    TestLog::get().wildValue = 0.01f;
    std::vector<float> l, r;
    host.run (l, r, 64, { TestHost::on (0, 60) });
    const float mix = host.voicesSum;
    EXPECT_NEAR (host.afterFx[0], 2.0f * mix, 1e-6f);
    EXPECT_NEAR (host.afterFx[1], 4.0f * mix, 1e-6f);
    EXPECT_EQ (host.afterFx[2], 0.0f); // bypassed: not processed, not metered
    // The bypassed effect adds no doubling, so the third active one, at index 3, brings the factor
    // to 2 * 2 * 2 = 8.
    EXPECT_NEAR (host.afterFx[3], 8.0f * mix, 1e-6f);
    EXPECT_NEAR (host.afterFx[5], 32.0f * mix, 1e-6f);
    EXPECT_EQ (as<TestFx> (host.engine->masterEffects()[2])->processed, 0);
    EXPECT_EQ (as<TestFx> (host.engine->masterEffects()[6])->processed, 1);
}

TEST (BlockRender, ControllersAndWheelMacros)
{
    TestLog::get().clear();
    TestHost host;
    auto b = wildPatch();
    b.macro ("a", 0.2f).macro ("w", 0.2f, true);
    host.installPatch (b.patch);
    std::vector<float> l, r;
    // Most values lie outside their range on purpose. Controllers 1, 2 and 11 are the MIDI numbers
    // for mod wheel, breath and expression; controller 7 must leave everything checked below
    // alone.
    host.run (l, r, 64,
              { TestHost::cc (0, 1, 1.5f), TestHost::cc (0, 2, 2.0f), TestHost::cc (0, 11, -1.0f),
                { 0, EngineEvent::pitchBendEvent, 0u, -3.0f }, { 0, EngineEvent::channelPressureEvent, 0u, 0.4f },
                TestHost::cc (0, 7, 0.9f) });
    auto& e = *host.engine;
    EXPECT_FLOAT_EQ (e.controllers().modWheel, 1.5f);
    // The wheel itself keeps its 1.5, but the macro that follows it is held to 1.
    EXPECT_FLOAT_EQ (e.macroValues()[1], 1.0f);
    EXPECT_FLOAT_EQ (e.macroValues()[0], 0.2f);
    EXPECT_FLOAT_EQ (e.controllers().breath, 1.0f);
    EXPECT_FLOAT_EQ (e.controllers().expression, 0.0f);
    EXPECT_FLOAT_EQ (e.controllers().pitchBend, -1.0f);
    EXPECT_FLOAT_EQ (e.controllers().channelPressure, 0.4f);

    // A wheel macro follows the wheel even over what the host wrote.
    host.driveMacros = true;
    // The host writes 0.3 to both macros: the plain one takes it, while the wheel macro must stay
    // at 1.
    host.macroParams = { 0.3f, 0.3f };
    host.run (l, r, 64, { TestHost::on (0, 60), { 1, EngineEvent::polyPressureEvent, 60u, 0.9f } });
    EXPECT_FLOAT_EQ (e.macroValues()[0], 0.3f);
    EXPECT_FLOAT_EQ (e.macroValues()[1], 1.0f);
    // The pressure for note 60 arrives one sample after its note-on and must win over the channel
    // pressure of 0.4 sent earlier.
    EXPECT_FLOAT_EQ (e.voices()[0]->playingContext().sources[srcAftertouch], 0.9f);
    EXPECT_FLOAT_EQ (e.voices()[0]->playingContext().sources[srcModwheel], 1.5f);
    // The bend was held to -1, and a full bend is two semitones in this patch.
    EXPECT_FLOAT_EQ (e.voices()[0]->playingContext().bendSemitones, -2.0f);
}

// A wheel macro plays at the value it was voiced at until the wheel is first moved, then follows
// the wheel; a new patch taking over from an engine whose wheel has moved follows the wheel at once.
TEST (BlockRender, WheelMacrosKeepTheirVoicedValueUntilTheWheelMoves)
{
    TestLog::get().clear();
    TestHost host;
    auto b = wildPatch();
    b.macro ("a", 0.2f).macro ("w", 0.7f, true);
    host.installPatch (b.patch);
    std::vector<float> l, r;
    host.run (l, r, 64, { TestHost::on (0, 60) });
    auto& e = *host.engine;
    EXPECT_FLOAT_EQ (e.macroValues()[1], 0.7f);
    EXPECT_FLOAT_EQ (e.macroValues()[0], 0.2f);

    // Zero is a wheel position like any other: it is the arrival of the event that ends the voiced
    // 0.7, not a value above zero.
    host.run (l, r, 64, { TestHost::cc (0, 1, 0.0f) });
    EXPECT_FLOAT_EQ (host.engine->macroValues()[1], 0.0f);
    host.run (l, r, 64, {});
    EXPECT_FLOAT_EQ (host.engine->macroValues()[1], 0.0f) << "the wheel at rest still holds the macro";

    auto next = wildPatch();
    next.macro ("w", 0.9f, true);
    host.installPatch (next.patch);
    host.run (l, r, 64, {});
    // This patch has a single macro, so the wheel macro is now at index 0. Its voiced 0.9 must not
    // be heard.
    EXPECT_FLOAT_EQ (host.engine->macroValues()[0], 0.0f) << "the moved wheel carries over";
}

TEST (BlockRender, EffectParametersFollowTheirMacros)
{
    TestLog::get().clear();
    TestHost host;
    auto b = wildPatch();
    b.fx ("chorus", "ch", { { "rate", 1.0f }, { "depth", 0.3f } }).macro ("m", 1.0f);
    b.mod ("m", "ch", "rate", 1.0f).mod ("m", "ch", "depth", 0.2f).fx ("reverb", "rv");
    b.fx ("compressor", "comp");
    host.installPatch (b.patch);
    std::vector<float> l, r;
    // Runs without a note: effect parameters have to be worked out even when no voice sounds.
    host.run (l, r, 64);
    auto* chorus = as<TestFx> (host.engine->masterEffects()[0]);
    EXPECT_FLOAT_EQ (chorus->lastParams[0], 2.0f);
    // depth moves linearly: 0.3 + 0.2 * 1.0 = 0.5.
    EXPECT_FLOAT_EQ (chorus->lastParams[1], 0.5f);
    EXPECT_DOUBLE_EQ (chorus->lastTempo, 120.0);
    auto& snap = *host.snapshot;
    EXPECT_FLOAT_EQ (snap.fxParams[0][0].load(), 2.0f);
    EXPECT_FLOAT_EQ (snap.fxParams[1][0].load(), 0.0f); // no routes: not published
    EXPECT_FLOAT_EQ (snap.fxMeters[2][7].load(), 8.0f);
}

// The fixed seed makes a failing trial repeatable. Adding, removing or reordering a random draw
// changes all patches after it, and so may another compiler, since the evaluation order of
// function arguments is not fixed.
TEST (BlockRender, OutputNeverPassesTheCeilingWhateverThePatch)
{
    // Random patches of the stand-in modules, wild values, extreme settings and random events.
    juce::Random random (1234);
    const char* voiceKinds[] = { "osc", "noise", "vca", "env", "lfo", "filter", "drive", "ring", "seq", "resonator" };
    const char* fxKinds[] = { "chorus", "delay", "reverb", "eq", "drive", "compressor", "scope", "stereo" };
    const float wild[] = { 0.0f, 0.5f, 3.0f, 90.0f, 1.0e6f, -1.0e30f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN() };

    int loudTrials = 0;
    for (int trial = 0; trial < 60; ++trial)
    {
        float trialPeak = 0.0f;
        TestLog::get().clear();
        PatchBuilder b;
        b.voice (random.nextInt (3), 1 + random.nextInt (16), random.nextFloat() * 200.0f);
        b.spread (random.nextFloat()).drift (random.nextFloat() * 50.0f);
        b.master (random.nextFloat() * 72.0f - 60.0f, random.nextBool() ? random.nextFloat() * 500.0f : 0.0f);
        const int count = 1 + random.nextInt (6);
        for (int i = 0; i < count; ++i)
            b.module (voiceKinds[random.nextInt (10)], "m" + juce::String (i));
        // Added after the numbered modules, so that module "m" + i keeps index i in patch.modules,
        // which the loop below relies on.
        b.module ("output", "out", { { "level", 12.0f }, { "pan", random.nextFloat() * 2.0f - 1.0f } });
        for (int i = 0; i < count; ++i)
        {
            const auto id = "m" + juce::String (i);
            const auto* d = b.patch.modules[(size_t) i].desc;
            // The source may be any numbered module, including this one or a later one, so
            // feedback loops come up as well.
            if (! d->inputs.isEmpty())
                b.cable ("m" + juce::String (random.nextInt (count)), id, d->inputs[0]);
            b.cable (id, "out");
            for (size_t k = 0; k < d->params.size(); ++k)
                if (random.nextInt (3) == 0)
                    b.patch.modules[(size_t) i].values[k] = random.nextBool() ? d->params[k].max : d->params[k].min;
            if (! d->params.empty())
                b.mod ("m" + juce::String (random.nextInt (count)), id, d->params[(size_t) random.nextInt ((int) d->params.size())].id,
                       random.nextFloat() * 40.0f - 20.0f);
        }
        b.macro ("mac", random.nextFloat(), random.nextBool());
        // The limit is drawn anew on each pass, so short chains are likelier: reaching three
        // effects takes 3/4 * 2/4 * 1/4, or 3 in 32 trials.
        for (int i = 0; i < random.nextInt (4); ++i)
            b.fx (fxKinds[random.nextInt (8)], "fx" + juce::String (i));
        if (random.nextBool())
            b.send ("s", random.nextFloat() * 20.0f - 10.0f, random.nextFloat()).sendFx (fxKinds[random.nextInt (8)], "sfx");

        TestHost host (1 + random.nextInt (512));
        host.installPatch (b.patch);
        for (auto& fx : host.engine->masterEffects())
            as<TestFx> (fx) != nullptr ? (void) (as<TestFx> (fx)->gain = random.nextFloat() * 100.0f) : (void) 0;

        std::vector<EngineEvent> events;
        int offset = 0;
        // Gaps of 0 to 399 keep the offsets sorted and the last one at 79800 at most, inside the 4
        // * 20000 samples rendered below.
        for (int e = 0; e < 200; ++e)
        {
            offset += random.nextInt (400);
            // Numbers run up to 129, past the MIDI limit of 127, and values from -2 to 2, so
            // out-of-range events are part of the test.
            events.push_back ({ offset, random.nextInt (7), (uint32_t) random.nextInt (130),
                                random.nextFloat() * 4.0f - 2.0f });
        }
        std::vector<float> l, r;
        for (int chunk = 0; chunk < 4; ++chunk)
        {
            // A new value per chunk lets a sane signal follow a NaN or infinity in the same
            // engine, so recovery is tested and not just the first failure.
            TestLog::get().wildValue = wild[random.nextInt (8)];
            TestLog::get().controlValue = wild[random.nextInt (8)];
            std::vector<EngineEvent> part;
            for (auto e : events)
                if (e.offset >= chunk * 20000 && e.offset < (chunk + 1) * 20000)
                {
                    // e is a copy, so the offset can be made relative to this chunk without
                    // changing the full list.
                    e.offset -= chunk * 20000;
                    part.push_back (e);
                }
            host.run (l, r, 20000, part, 1 + random.nextInt (700));
            for (size_t i = 0; i < l.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << "trial " << trial << " sample " << i;
                ASSERT_LE (std::fabs (l[i]), Engine::ceiling) << "trial " << trial;
                ASSERT_LE (std::fabs (r[i]), Engine::ceiling) << "trial " << trial;
                trialPeak = std::fmax (trialPeak, std::fabs (l[i]));
            }
        }
        loudTrials += trialPeak > 0.5f ? 1 : 0;
    }
    // The patches must actually play loud, or the ceiling was never put to the test.
    EXPECT_GT (loudTrials, 5);
}

TEST (BlockRender, OutputNeverPassesTheCeilingWithTheCatalogueModules)
{
    // The same check on the modules the factory really builds, every kind at random settings.
    juce::Random random (987);
    std::vector<juce::String> voiceKinds, fxKinds;
    for (const auto& d : moduleDescs())
    {
        // Side 1 marks effects and the rest can go into a voice. The output is left out because
        // each patch adds exactly one of its own.
        if (d.side == 1)
            fxKinds.push_back (d.type);
        else if (d.type != "output" && d.type != "arp")
            voiceKinds.push_back (d.type);
    }
    ASSERT_FALSE (voiceKinds.empty());
    ASSERT_FALSE (fxKinds.empty());

    for (int trial = 0; trial < 24; ++trial)
    {
        PatchBuilder b;
        b.voice (random.nextInt (3), 1 + random.nextInt (8), random.nextBool() ? random.nextFloat() * 100.0f : 0.0f);
        b.spread (random.nextFloat()).drift (random.nextFloat() * 50.0f);
        b.master (random.nextFloat() * 24.0f - 12.0f, random.nextBool() ? 80.0f + random.nextFloat() * 300.0f : 0.0f);
        const int count = 1 + random.nextInt (5);
        for (int i = 0; i < count; ++i)
            b.module (voiceKinds[(size_t) random.nextInt ((int) voiceKinds.size())], "m" + juce::String (i));
        b.module ("output", "out", { { "level", 12.0f } });
        b.macro ("mac", random.nextFloat(), random.nextBool());
        for (int i = 0; i < count; ++i)
        {
            const auto id = "m" + juce::String (i);
            // This reference stays valid because all modules were added before the loop, which
            // adds only cables and routes.
            auto& entry = b.patch.modules[(size_t) i];
            const auto* d = entry.desc;
            // Sources are limited to modules 0 to i, so a module can feed itself but no longer
            // loop never forms, unlike in the test above.
            for (int k = 0; k < d->inputs.size(); ++k)
                if (random.nextBool())
                    b.cable ("m" + juce::String (random.nextInt (i + 1)), id, d->inputs[k]);
            if (d->hasOutput)
                b.cable (id, "out");
            for (size_t k = 0; k < d->params.size(); ++k)
                if (random.nextInt (4) == 0)
                    entry.values[k] = random.nextBool() ? d->params[k].max : d->params[k].min;
            if (! d->params.empty())
            {
                const auto& param = d->params[(size_t) random.nextInt ((int) d->params.size())].id;
                const char* sources[] = { "mac", "velocity", "key", "random" };
                b.mod (sources[random.nextInt (4)], id, param, random.nextFloat() * 20.0f - 10.0f);
            }
        }
        for (int i = 0; i < random.nextInt (3); ++i)
            b.fx (fxKinds[(size_t) random.nextInt ((int) fxKinds.size())], "fx" + juce::String (i));
        if (random.nextBool())
            b.send ("s", random.nextFloat() * 12.0f - 6.0f, random.nextFloat())
                .sendFx (fxKinds[(size_t) random.nextInt ((int) fxKinds.size())], "sfx");

        TestHost host (32 + random.nextInt (480), 48000.0, false);
        host.installPatch (b.patch);
        std::vector<EngineEvent> events;
        int offset = 0;
        // 60 gaps of at most 799 samples end at 47940 or earlier, so all events fall within the
        // 48000 samples rendered.
        for (int e = 0; e < 60; ++e)
        {
            offset += random.nextInt (800);
            events.push_back ({ offset, random.nextInt (6), (uint32_t) random.nextInt (128), random.nextFloat() * 2.0f - 0.5f });
        }
        std::vector<float> l, r;
        host.run (l, r, 48000, events, 1 + random.nextInt (600));
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << "trial " << trial << " sample " << i;
            ASSERT_LE (std::fabs (l[i]), Engine::ceiling) << "trial " << trial;
            ASSERT_LE (std::fabs (r[i]), Engine::ceiling) << "trial " << trial;
        }
    }
}

#if defined(__SSE__)
// A render flushes denormals whatever mode the caller runs in, and hands the caller's mode back as
// it found it: with both flags set (as the plug-in's wrapper calls), with one, or with none. A voice
// that puts out a denormal shows a render that ran in the caller's mode instead: its samples stay
// denormal through the gains instead of falling to zero.
TEST (BlockRender, FlushesDenormalsInEveryCallerModeAndRestoresIt)
{
    const unsigned int standard = _mm_getcsr();
    const unsigned int modes[] = { 0u, 0x8000u, 0x0040u, 0x8040u }; // none, FTZ, DAZ, both
    for (const unsigned int mode : modes)
    {
        SCOPED_TRACE (mode);
        TestLog::get().clear();
        TestHost host;
        host.installPatch (wildPatch (2).patch);
        // The smallest normal float is about 1.18e-38, so this value is a denormal.
        TestLog::get().wildValue = 1.0e-39f;
        // Replaces just the two flush bits and keeps the rounding mode and exception masks the
        // process runs with.
        const unsigned int caller = (standard & ~0x8040u) | mode;
        _mm_setcsr (caller);
        std::vector<float> l, r;
        host.run (l, r, 256, { TestHost::on (0, 60) });
        const unsigned int after = _mm_getcsr();
        // Must come before the checks: with DAZ still set, a denormal would compare equal to 0.0f
        // and the peak checks would pass whatever was rendered.
        _mm_setcsr (standard);
        // The mode is the control bits; the six sticky exception flags record what any arithmetic
        // raised (an inexact result sets one at once) and are the caller's to clear.
        constexpr unsigned int exceptionFlags = 0x3Fu;
        EXPECT_EQ (after & ~exceptionFlags, caller & ~exceptionFlags);
        EXPECT_EQ (peakOf (l), 0.0f);
        EXPECT_EQ (peakOf (r), 0.0f);
    }
}
#endif
