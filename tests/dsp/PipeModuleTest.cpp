/*
 * Plays the "pipe" module as a reed and as a blown pipe and checks its tuning, its quiet, its
 * changes of mode and its bounds under wild settings. The parameter sets start from the defaults
 * and a few named values are changed. A module is started with noteOn and then rendered, and it
 * carries its state from one render to the next. Several tests rely on this: they change
 * parameters between two renders of the same note, or call noteOn again to see what is kept and
 * what is cleared.
 */
#include "ProcessorTestTools.h"

#include "support/AllocCounter.h"

#include <random>

namespace
{
using kt::test::Params;

Params pipeParams (bool blow, float noise)
{
    Params p = kt::test::defaultParams ("pipe");
    kt::test::setParam (p, "pipe", "mode", blow ? 1.0f : 0.0f);
    kt::test::setParam (p, "pipe", "noise", noise);
    return p;
}

TEST (PipeModule, ReedAndBlownPipesAreInTuneAcrossTheKeyboardAndRates)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const Params reed = pipeParams (false, 0.0f);
        // Note 108 is about 4186 Hz, a period of only some 10.5 samples at 44.1 kHz. Three cents
        // of that is under 0.02 of a sample, so a period rounded to whole samples would fail here.
        for (double note : { 24.0, 36.0, 48.0, 60.0, 72.0, 84.0, 96.0, 108.0 })
            EXPECT_NEAR (kt::test::tuningErrorCents ("pipe", reed, rate, note, 0.4, 0.2, kt::test::silence), 0.0, 3.0)
                << rate << " reed note " << note;
        // The blown pipe speaks from about A2 up.
        const Params blow = pipeParams (true, 0.0f);
        for (double note : { 45.0, 52.0, 60.0, 72.0, 84.0, 96.0 })
            EXPECT_NEAR (kt::test::tuningErrorCents ("pipe", blow, rate, note, 0.4, 0.2, kt::test::silence), 0.0, 7.0)
                << rate << " blown note " << note;
    }
}

TEST (PipeModule, ReedHardnessKeepsTheTuning)
{
    for (float reed : { 0.0f, 0.25f, 0.75f, 1.0f })
    {
        Params p = pipeParams (false, 0.0f);
        kt::test::setParam (p, "pipe", "reed", reed);
        for (double note : { 50.0, 67.0 })
            EXPECT_NEAR (kt::test::tuningErrorCents ("pipe", p, 48000.0, note, 0.4, 0.2, kt::test::silence), 0.0, 4.0)
                << reed << " note " << note;
    }
}

TEST (PipeModule, AJetPastTheLimitJumpsToTheOctave)
{
    Params p = pipeParams (true, 0.0f);
    // In blow mode this same parameter drives the jet, and at 1 the pipe speaks an octave up.
    kt::test::setParam (p, "pipe", "reed", 1.0f);
    auto m = kt::test::makeModule ("pipe", 48000.0);
    auto ctx = kt::test::contextFor (48000.0, 60.0);
    m->noteOn (ctx, p.data(), true, true);
    // The tone is measured over 16384 samples from 19200 on, ending at 35584, so the onset is left
    // out and the window fits in the 36000 rendered.
    const auto y = kt::test::renderSilentInput (*m, ctx, p, 36000);
    // Note 60 lies nine semitones below A4, which gives about 261.6 Hz, with the octave at 523.3
    // Hz.
    const double c4 = 440.0 * std::exp2 (-9.0 / 12.0);
    const double octave = kt::test::toneGain (y, 19200, 16384, 2.0 * c4, 48000.0, 1.0);
    const double fundamental = kt::test::toneGain (y, 19200, 16384, c4, 48000.0, 1.0);
    EXPECT_GT (kt::test::toDb (octave / fundamental), 10.0);
}

TEST (PipeModule, SilentWithoutBreathNoNoiseMeansNoAir)
{
    for (bool blow : { false, true })
    {
        // No breath: silence, air included.
        Params p = pipeParams (blow, 1.0f);
        // Noise stays at 1 here, so the quiet shows that the air follows the breath and not the
        // noise setting alone.
        kt::test::setParam (p, "pipe", "breath", 0.0f);
        auto m = kt::test::makeModule ("pipe", 48000.0);
        auto ctx = kt::test::contextFor (48000.0, 60.0);
        m->noteOn (ctx, p.data(), true, true);
        EXPECT_LT (kt::test::peakAbs (kt::test::renderSilentInput (*m, ctx, p, 24000)), 1e-9f) << blow;

        // Noise 0: two notes of the same pipe are sample for sample the same (no flutter,
        // no air), and a breath too weak for a reed leaves exact quiet.
        Params clean = pipeParams (blow, 0.0f);
        auto a = kt::test::makeModule ("pipe", 48000.0);
        auto b = kt::test::makeModule ("pipe", 48000.0);
        a->noteOn (ctx, clean.data(), true, true);
        b->noteOn (ctx, clean.data(), true, true);
        const auto ya = kt::test::renderSilentInput (*a, ctx, clean, 4800);
        const auto yb = kt::test::renderSilentInput (*b, ctx, clean, 4800);
        EXPECT_EQ (ya, yb);
    }
    Params weak = pipeParams (false, 0.0f);
    kt::test::setParam (weak, "pipe", "breath", 0.1f);
    auto m = kt::test::makeModule ("pipe", 48000.0);
    auto ctx = kt::test::contextFor (48000.0, 60.0);
    m->noteOn (ctx, weak.data(), true, true);
    // Only the second half second is measured, so a short onset that dies away does not count as
    // sound.
    EXPECT_LT (kt::test::rms (kt::test::renderSilentInput (*m, ctx, weak, 48000), 24000, 48000), 1e-3);

    // With noise the air is heard even when the reed does not speak.
    kt::test::setParam (weak, "pipe", "noise", 1.0f);
    // A fresh start of the same module, held against the same 1e-3 limit from the other side.
    m->noteOn (ctx, weak.data(), true, true);
    EXPECT_GT (kt::test::rms (kt::test::renderSilentInput (*m, ctx, weak, 48000), 24000, 48000), 1e-3);
}

TEST (PipeModule, ModeSwitchFadesWithoutClicksAndRetriggerKeepsRinging)
{
    Params p = pipeParams (false, 0.2f);
    auto m = kt::test::makeModule ("pipe", 48000.0);
    auto ctx = kt::test::contextFor (48000.0, 64.0);
    m->noteOn (ctx, p.data(), true, true);
    auto reed = kt::test::renderSilentInput (*m, ctx, p, 24000);
    kt::test::setParam (p, "pipe", "mode", 1.0f);
    auto change = kt::test::renderSilentInput (*m, ctx, p, 24000);
    // No jump between neighbouring samples larger than the steady sound already makes.
    float steadyStep = 0.0f, changeStep = 0.0f;
    // The first 12000 samples are skipped so that the steps of the attack cannot raise the limit.
    for (size_t i = 12001; i < reed.size(); ++i)
        steadyStep = std::max (steadyStep, std::abs (reed[i] - reed[i - 1]));
    for (size_t i = 1; i < 1000; ++i)
        changeStep = std::max (changeStep, std::abs (change[i] - change[i - 1]));
    EXPECT_LE (changeStep, steadyStep * 1.5f);
    // A pipe that merely faded to silence would pass the step check, so the blown sound must also
    // have come up.
    EXPECT_GT (kt::test::rms (change, 12000, 24000), 0.02);

    // Retriggered but not fresh: breath and noise go to 0 before the render, so what is heard is
    // the pipe still ringing. The fresh noteOn further down must clear it.
    m->noteOn (ctx, p.data(), true, false);
    kt::test::setParam (p, "pipe", "breath", 0.0f);
    kt::test::setParam (p, "pipe", "noise", 0.0f);
    EXPECT_GT (kt::test::peakAbs (kt::test::renderSilentInput (*m, ctx, p, 200)), 1e-3f);
    m->noteOn (ctx, p.data(), true, true);
    EXPECT_LT (kt::test::peakAbs (kt::test::renderSilentInput (*m, ctx, p, 200)), 1e-9f);
}

TEST (PipeModule, ModesReportTheNoteAndThePeak)
{
    Params p = pipeParams (false, 0.0f);
    auto m = kt::test::makeModule ("pipe", 48000.0);
    auto ctx = kt::test::contextFor (48000.0, 57.0);
    m->noteOn (ctx, p.data(), true, true);
    kt::test::renderSilentInput (*m, ctx, p, 9600);
    float f[2] = {}, g[2] = {};
    // There is room for two modes, but the pipe reports one. Note 57 is an octave below A4, hence
    // 220 Hz.
    ASSERT_EQ (m->modes (f, g, 2), 1);
    EXPECT_FLOAT_EQ (f[0], 220.0f);
    EXPECT_GT (g[0], 0.05f);
    EXPECT_EQ (m->modes (f, g, 0), 0);
}

TEST (PipeModule, ParameterSweepsStayFiniteAndBoundedWithoutAllocating)
{
    // The fixed seed makes a failure repeatable. The generator runs on from the first rate into
    // the second, so each rate meets different settings.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (double rate : { 44100.0, 96000.0 })
    {
        Params p = kt::test::defaultParams ("pipe");
        auto m = kt::test::makeModule ("pipe", rate);
        auto ctx = kt::test::contextFor (rate, 60.0);
        // Counting starts once the module is built, so only noteOn and tick must do without the
        // heap.
        kt::test::AllocGuard guard;
        m->noteOn (ctx, p.data(), true, true);
        float worst = 0.0f;
        for (int i = 0; i < 200000; ++i)
        {
            // New settings every 32 samples make 6250 changes per rate, and at a chance of 1 in
            // 100 the mode flips about 62 times among them.
            if (i % 32 == 0)
            {
                p[0] = -24.0f + 48.0f * u (rng);
                p[1] = 10.0f + 9990.0f * u (rng);
                for (int k : { 2, 3, 4, 5, 6 })
                    p[(size_t) k] = u (rng);
                if (u (rng) < 0.01f)
                    p[8] = 1.0f - p[8];
                // Near 128 the note is about 13.3 kHz, little more than three samples a period at
                // 44.1 kHz, before the tune in p[0] is considered.
                ctx.pitch = 128.0 * u (rng);
            }
            const float y = m->tick (nullptr, p.data(), ctx);
            ASSERT_TRUE (std::isfinite (y));
            worst = std::max (worst, std::abs (y));
        }
        EXPECT_EQ (guard.count(), 0u);
        EXPECT_LT (worst, 10.0f) << rate;
    }
}
} // namespace
